#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

SmallDisk::SmallDisk(std::uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    unavailable_ = "cannot mount a tmpfs: " + std::string(std::strerror(errno));
  }
}

SmallDisk::~SmallDisk() {
  if (unavailable_) return;
  // Everything on it goes with it; the folder beneath is empty for its own removal.
  ::umount2(path().c_str(), MNT_DETACH);
}

std::uint64_t SmallDisk::freeBytes() const {
  struct statvfs info {};
  if (::statvfs(path().c_str(), &info) != 0) {
    throw std::runtime_error("cannot measure " + path().string() + ": " + std::strerror(errno));
  }
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void SmallDisk::fillLeaving(std::uint64_t bytes) {
  const int fd = ::open(ballast().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + ballast().string());
  const std::vector<char> block(4096, 'b');
  while (freeBytes() > bytes) {
    const std::uint64_t excess = freeBytes() - bytes;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(excess, block.size()));
    if (::write(fd, block.data(), n) <= 0) break;
  }
  ::close(fd);
}

void SmallDisk::freeBallast() {
  std::error_code ignored;
  fs::remove(ballast(), ignored);
}

}  // namespace test_support
