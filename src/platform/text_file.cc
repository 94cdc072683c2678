#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/fd_io.h"
#include "platform/io_error.h"
#include "platform/unique_fd.h"
#include "platform/utf16.h"

namespace platform {
namespace {

[[noreturn]] void raise(int error, const std::filesystem::path& path) {
  throw IoError::fromErrno(path.string(), error);
}

// Reads `fd` to its end, or until it has yielded more than `limit` bytes: in room sized
// from an fstat of the descriptor, unless the caller has looked at it already.
std::string readOrRaise(int fd, const std::filesystem::path& path, std::size_t limit,
                        bool looked = false) {
  std::string out;
  const int error = looked ? readAll(fd, out, limit) : readAllOfFile(fd, out, limit);
  if (error != 0) raise(error, path);
  return out;
}

void requireUtf8(const std::string& bytes, const std::filesystem::path& path) {
  if (validUtf8PrefixLength(bytes) != bytes.size()) raise(EILSEQ, path);
}

bool namesNothing(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

std::string readFileBytes(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) raise(errno, path);
  return readOrRaise(fd.get(), path, std::numeric_limits<std::size_t>::max() - 1);
}

std::optional<std::string> readFileBytesUpTo(const std::filesystem::path& path,
                                             std::size_t maxBytes) {
  // Not blocking: a FIFO put in place of a file reads as what its writer has sent.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) raise(errno, path);
  std::string bytes = readOrRaise(fd.get(), path, maxBytes);
  if (bytes.size() > maxBytes) return std::nullopt;
  return bytes;
}

std::string readUtf8File(const std::filesystem::path& path) {
  std::string bytes = readFileBytes(path);
  requireUtf8(bytes, path);
  return bytes;
}

std::optional<std::string> readRegularUtf8File(const std::filesystem::path& path,
                                               std::size_t maxBytes) {
  // Checked before opening, so that no FIFO or device is ever opened; checked again on
  // the descriptor, in case the path was replaced in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (namesNothing(errno)) return std::nullopt;
    raise(errno, path);
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    return std::nullopt;
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (namesNothing(errno)) return std::nullopt;
    raise(errno, path);
  }
  if (::fstat(fd.get(), &st) != 0) raise(errno, path);
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes = readOrRaise(fd.get(), path, maxBytes, true);
  if (bytes.size() > maxBytes) return std::nullopt;  // grew while being read
  requireUtf8(bytes, path);
  return bytes;
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         Durability durability, FileAccess access) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const mode_t mode = access == FileAccess::kOwnerOnly ? 0600 : 0644;
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) raise(errno, temp);
  auto fail = [&](int error) {
    fd.close();
    ::unlink(temp.c_str());
    raise(error, temp);
  };
  if (access == FileAccess::kOwnerOnly && ::fchmod(fd.get(), mode) != 0) fail(errno);
  if (const int error = writeAll(fd.get(), bytes)) fail(error);
  if (durability == Durability::kDurable && ::fsync(fd.get()) != 0) fail(errno);
  if (fd.close() != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    raise(error, temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    raise(error, path);
  }
}

void createFolders(const std::filesystem::path& dir, mode_t mode) {
  std::filesystem::path current;
  for (const std::filesystem::path& part : dir) {
    current /= part;
    if (current == current.root_path()) continue;
    if (::mkdir(current.c_str(), mode) == 0) {
      // mkdir honours the umask; the folder must end up exactly `mode`.
      if (::chmod(current.c_str(), mode) != 0) {
        throw IoError::fromErrno("Cannot set the mode of " + current.string());
      }
      continue;
    }
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    throw IoError::fromErrno("Cannot create folder " + current.string(), error);
  }
}

}  // namespace platform
