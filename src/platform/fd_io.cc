#include "platform/fd_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

int readAll(int fd, std::string& out, std::size_t limit) {
  char buffer[16384];
  std::size_t taken = 0;
  while (taken <= limit) {
    const std::size_t want = std::min(sizeof buffer, limit - taken + 1);
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    taken += static_cast<std::size_t>(n);
  }
  return 0;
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
