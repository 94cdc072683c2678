#include "platform/fd_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

// Room for the whole of nearly every small file in one read.
constexpr std::size_t kFirstReadBytes = std::size_t{64} << 10;

}  // namespace

int readAll(int fd, std::string& out, std::size_t limit) {
  // Straight into `out`, whose room doubles when full: no copy on the way, and a small file
  // takes the read that fills it and the one that finds its end.
  const std::size_t base = out.size();
  const std::size_t most = limit + 1;
  std::size_t taken = 0;
  int error = 0;
  bool ended = false;
  for (std::size_t room = std::min(most, kFirstReadBytes); !ended && taken < most;
       room = room > most / 2 ? most : 2 * room) {
    out.resize_and_overwrite(base + room, [&](char* data, std::size_t) {
      while (taken < room) {
        const ssize_t n = ::read(fd, data + base + taken, room - taken);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          error = n < 0 ? errno : 0;
          ended = true;
          break;
        }
        taken += static_cast<std::size_t>(n);
      }
      return base + taken;
    });
  }
  return error;
}

int writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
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

}  // namespace platform
