/*
 * Gives a test a place that runs out of room, and puts the mount table or the process's limit back
 * on destruction. The constructor tries a mount unless asked not to, then falls back to lowering
 * the soft file-size limit; kind_ is set only after one has worked, and resize() and the
 * destructor choose their path by it. The limit and the SIGXFSZ handling belong to the whole
 * process, so overlapping objects of that kind must end in reverse order of creation.
 */
#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace test_support {
namespace {

// Given again on a remount, which replaces the flags and would otherwise drop these two.
constexpr unsigned long kMountFlags = MS_NOSUID | MS_NODEV;

std::string tmpfsOptions(std::int64_t bytes) {
  return "size=" + std::to_string(bytes) + ",mode=0700";
}

// A mount table path with its octal escapes ("\040" for a blank) decoded.
std::string unescape(const std::string& text) {
  // With "a\040b", the backslash at index 1 takes "040" as octal 32, a blank, and the loop goes on
  // at "b".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

SmallDisk::SmallDisk(const std::filesystem::path& folder, std::int64_t bytes, Prefer prefer)
    : folder_(folder) {
  std::filesystem::create_directories(folder_);
  std::string refused;
  if (prefer == Prefer::kTmpfs) {
    static std::atomic<int> counter{0};
    // The process id and the counter keep the name apart from those of other running processes and
    // of earlier objects here, so mountPoint() does not mistake another disk for this one.
    source_ = "kelv-test-disk-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    if (::mount(source_.c_str(), folder_.c_str(), "tmpfs", kMountFlags,
                tmpfsOptions(bytes).c_str()) == 0) {
      kind_ = Kind::kTmpfs;
      return;
    }
    refused = std::string("mounting a tmpfs was refused (") + std::strerror(errno) + "); ";
    source_.clear();
  }
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 ||
      (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < static_cast<rlim_t>(bytes))) {
    unavailable_ = refused + "the file size limit cannot be set";
    return;
  }
  // Only the soft limit is changed: without privilege, a lowered hard limit could not be raised
  // again by resize() or the destructor.
  previousSoftLimit_ = limit.rlim_cur;
  // Without this, the first write past the limit ends the process.
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  hadSignal_ = true;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    unavailable_ = refused + "setrlimit failed: " + std::strerror(errno);
    std::signal(SIGXFSZ, previousHandler_);
    hadSignal_ = false;
    return;
  }
  kind_ = Kind::kFileSizeLimit;
}

SmallDisk::~SmallDisk() {
  if (kind_ == Kind::kTmpfs) {
    const std::string at = mountPoint();
    if (!at.empty()) (void)::umount2(at.c_str(), MNT_DETACH);
  } else if (kind_ == Kind::kFileSizeLimit) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
      limit.rlim_cur = static_cast<rlim_t>(previousSoftLimit_);
      (void)::setrlimit(RLIMIT_FSIZE, &limit);
    }
  }
  // Comes after the limit is restored, so that a write past the small limit in between does not
  // meet the old handling.
  if (hadSignal_) std::signal(SIGXFSZ, previousHandler_);
}

void SmallDisk::resize(std::int64_t bytes) {
  if (kind_ == Kind::kTmpfs) {
    const std::string at = mountPoint();
    if (at.empty() || ::mount(source_.c_str(), at.c_str(), "tmpfs", MS_REMOUNT | kMountFlags,
                              ("size=" + std::to_string(bytes)).c_str()) != 0) {
      throw std::runtime_error("Cannot resize the tmpfs at " + at + ": " + std::strerror(errno));
    }
  } else if (kind_ == Kind::kFileSizeLimit) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("getrlimit failed");
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
  } else {
    throw std::runtime_error("There is no small disk to resize");
  }
}

std::string SmallDisk::mountPoint() const {
  // Fields: id, parent, device, root, mount point, options, optional fields, "-",
  // file-system type, source, super-block options.
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // The number of optional fields varies, so type and source are found from the "-". In "36 35
    // 0:50 / /tmp/d rw shared:1 - tmpfs name rw" it is word 7, the type word 8 and the source word
    // 9.
    std::size_t dash = 0;
    while (dash < words.size() && words[dash] != "-") ++dash;
    if (words.size() < 5 || dash + 2 >= words.size()) continue;
    if (words[dash + 1] == "tmpfs" && words[dash + 2] == source_) return unescape(words[4]);
  }
  return {};
}

std::uint64_t SmallDisk::freeBytes() const {
  struct statvfs info {};
  if (::statvfs(folder_.c_str(), &info) != 0) {
    throw std::runtime_error("cannot measure " + folder_.string() + ": " + std::strerror(errno));
  }
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void SmallDisk::fillLeaving(std::uint64_t bytes) {
  const int fd = ::open(ballast().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + ballast().string());
  const std::vector<char> block(4096, 'b');
  // Measured again after each write, as space goes by whole pages: from 16384 free with 10000 to
  // leave, writes of 4096 and 2288 bytes take a 4096-byte page each and stop at 8192.
  while (freeBytes() > bytes) {
    const std::uint64_t excess = freeBytes() - bytes;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(excess, block.size()));
    if (::write(fd, block.data(), n) <= 0) break;
  }
  ::close(fd);
}

void SmallDisk::freeBallast() {
  std::error_code ignored;
  std::filesystem::remove(ballast(), ignored);
}

}  // namespace test_support
