/*
 * Prepares the daemon folder and opens, reads and removes the files in it. Files are opened first
 * and then checked through the descriptor, so the checks apply to the very file that is read or
 * written. The folder and the files being read must pass checkOwnership, while files opened for
 * locking or output are checked for their type. File content is returned as raw text; turning it
 * into a number is a separate step.
 */
#include "kelv/client/daemon_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "kelv/client/client_errors.h"
#include "platform/io_error.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace kelv::client {

namespace {

// Keeps the permission, set-id and sticky bits and drops the file type: 0100664 prints as "664",
// 041777 as "1777".
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 07777));
  return text;
}

void checkOwnership(const struct stat& st, const std::string& path, const char* what,
                    bool groupWriteHarmless = false) {
  if (st.st_uid != ::geteuid()) {
    throw UnsafeDaemonFolderError("Refusing to use the daemon " + std::string(what) + " " + path +
                                  ": it is not owned by the current user");
  }
  // The mask is 002 or 022. Mode 0664 is refused under 022 (0664 & 022 is 020) but passes under
  // 002; 0666 fails both.
  const mode_t unsafe = groupWriteHarmless ? S_IWOTH : (S_IWGRP | S_IWOTH);
  if ((st.st_mode & unsafe) != 0) {
    throw UnsafeDaemonFolderError("Refusing to use the daemon " + std::string(what) + " " + path +
                                  ": it is writable by group or others (mode " + octal(st.st_mode) +
                                  ")");
  }
}

[[noreturn]] void refuseDaemonFile(const std::string& path, const struct stat& st) {
  throw UnsafeDaemonFolderError(
      "Refusing to use the daemon file " + path +
      (S_ISLNK(st.st_mode) ? ": it is a symbolic link" : ": it is not a regular file"));
}

}  // namespace

void ensureDaemonFolder(const std::string& folder) {
  std::filesystem::path path(folder);
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
      throw platform::IoError(
          "cannot create " + path.parent_path().string() + ": " + error.message(), error.value());
  }
  // Missing parents were made with default permissions; only this last level asks for 0700. EEXIST
  // is accepted because the folder may be there already or have just been made by another process,
  // and the checks below then judge it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw platform::IoError::fromErrno("cannot create the daemon folder " + folder);
  }
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    throw platform::IoError::fromErrno("cannot read the daemon folder " + folder);
  }
  if (!S_ISDIR(st.st_mode)) {
    throw platform::IoError("the daemon folder " + folder + " is not a folder", ENOTDIR);
  }
  checkOwnership(st, folder, "folder");
}

std::string readDaemonFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, so the type check below
  // can refuse it; O_NOFOLLOW makes a symbolic link fail the open.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) throw platform::IoError::fromErrno("cannot read " + path);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw platform::IoError::fromErrno("cannot read " + path);
  if (!S_ISREG(st.st_mode)) {
    throw UnsafeDaemonFolderError("Refusing to use the daemon file " + path +
                                  ": it is not a regular file");
  }
  // The daemon writes its files with the user's umask, so they may be group-writable.
  // That is harmless when the folder holding them lets nobody but its owner in.
  bool groupWriteHarmless = false;
  if ((st.st_mode & S_IWGRP) != 0) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    struct stat folderStat;
    // The folder must belong to this user and give group and others no bits: 0700 & 077 is 0, but
    // 0755 & 077 is 055. If stat fails the result is false and the file is refused. A bare file
    // name has an empty parent, hence ".".
    groupWriteHarmless = ::stat(parent.empty() ? "." : parent.c_str(), &folderStat) == 0 &&
                         S_ISDIR(folderStat.st_mode) && folderStat.st_uid == ::geteuid() &&
                         (folderStat.st_mode & 077) == 0;
  }
  checkOwnership(st, path, "file", groupWriteHarmless);
  std::string content;
  char buffer[512];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw platform::IoError::fromErrno("cannot read " + path);
    }
    content.append(buffer, static_cast<std::size_t>(n));
    // Bounds the memory used: exactly 4096 bytes still pass, and with 512-byte reads at most 4608
    // are held when this throws.
    if (content.size() > 4096) throw NumberFormatError("For input string: \"" + content + "\"");
  }
  return content;
}

platform::UniqueFd openDaemonFile(const std::string& path, DaemonFileUse use) {
  const int access = use == DaemonFileUse::kLock ? O_RDWR : O_WRONLY;
  // Not truncating yet (the file is checked first), and not blocking on a FIFO.
  platform::UniqueFd fd(
      ::open(path.c_str(), access | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  struct stat st;
  if (!fd) {
    // Saved first because lstat may change errno. The open fails on a symbolic link, and in
    // write-only mode on a FIFO without a reader; lstat recognises both, so they are reported as
    // refusals and not as plain system errors.
    const int error = errno;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) refuseDaemonFile(path, st);
    throw platform::IoError::fromErrno("cannot open " + path, error);
  }
  if (::fstat(fd.get(), &st) != 0) throw platform::IoError::fromErrno("cannot open " + path);
  if (!S_ISREG(st.st_mode)) refuseDaemonFile(path, st);
  // Non-blocking mode was needed only for the open. The flag belongs to the open file description,
  // so if left set it would also apply to duplicates and to processes that inherit the descriptor.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw platform::IoError::fromErrno("cannot open " + path);
  }
  if (use == DaemonFileUse::kOutput && ::ftruncate(fd.get(), 0) != 0) {
    throw platform::IoError::fromErrno("cannot empty " + path);
  }
  return fd;
}

void removeDaemonNumberFiles(const std::string& folder) {
  for (const char* name : {"/processId", "/socketPort"}) {
    const std::string path = folder + name;
    // A missing file counts as removed. Any other error ends the loop, so a failure on processId
    // leaves socketPort untouched.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      throw platform::IoError::fromErrno("cannot remove " + path);
    }
  }
}

namespace {

template <class Int>
Int parseDecimal(std::string_view text) {
  const std::optional<Int> value = platform::parseDecimal<Int>(text);
  if (!value) throw NumberFormatError("For input string: \"" + std::string(text) + "\"");
  return *value;
}

}  // namespace

std::int64_t parseLong(std::string_view text) { return parseDecimal<std::int64_t>(text); }
std::int32_t parseInt(std::string_view text) { return parseDecimal<std::int32_t>(text); }

}  // namespace kelv::client
