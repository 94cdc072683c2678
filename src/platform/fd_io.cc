#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

namespace platform {

namespace {

// Room for the whole of nearly every small file in one read.
constexpr std::size_t kFirstReadBytes = std::size_t{64} << 10;

std::atomic<std::size_t> calls{0};

void counted() noexcept { calls.fetch_add(1, std::memory_order_relaxed); }

// readAll, with the size of a regular file when it is known: the first room is then one
// byte more than that size, and a read that comes short once that size is reached is the
// end (a regular file yields less than asked only at its end), so that no read is spent on
// finding it.
int readInto(int fd, std::string& out, std::size_t limit, std::optional<std::size_t> size) {
  // Straight into `out`, whose room doubles when full: no copy on the way.
  const std::size_t base = out.size();
  const std::size_t most = limit + 1;
  const std::size_t first =
      size && *size < most ? *size + 1 : std::min(most, kFirstReadBytes);
  std::size_t taken = 0;
  int error = 0;
  bool ended = false;
  for (std::size_t room = first; !ended && taken < most;
       room = room > most / 2 ? most : 2 * room) {
    out.resize_and_overwrite(base + room, [&](char* data, std::size_t) {
      while (taken < room) {
        const std::size_t asked = room - taken;
        counted();
        const ssize_t n = ::read(fd, data + base + taken, asked);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          error = n < 0 ? errno : 0;
          ended = true;
          break;
        }
        taken += static_cast<std::size_t>(n);
        if (size && taken >= *size && static_cast<std::size_t>(n) < asked) {
          ended = true;
          break;
        }
      }
      return base + taken;
    });
  }
  return error;
}

}  // namespace

int readAll(int fd, std::string& out, std::size_t limit) {
  return readInto(fd, out, limit, std::nullopt);
}

int readAllOfFile(int fd, std::string& out, std::size_t limit) {
  struct stat info {};
  counted();
  if (::fstat(fd, &info) != 0) return errno;
  if (!S_ISREG(info.st_mode) || info.st_size < 0) return readInto(fd, out, limit, std::nullopt);
  return readInto(fd, out, limit, static_cast<std::size_t>(info.st_size));
}

int writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    counted();
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

UniqueFd openForReading(const std::filesystem::path& path) noexcept {
  counted();
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

bool pathExists(const std::filesystem::path& path) noexcept {
  struct stat info {};
  counted();
  return ::stat(path.c_str(), &info) == 0;
}

bool entryExists(const std::filesystem::path& path) noexcept {
  struct stat info {};
  counted();
  return ::lstat(path.c_str(), &info) == 0;
}

std::size_t fileSystemCalls() noexcept { return calls.load(std::memory_order_relaxed); }

}  // namespace platform
