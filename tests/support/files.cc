/*
 * Whole-file and whole-descriptor helpers built on standard streams and plain POSIX calls, where
 * failed writes raise and failed reads show in the returned value.
 */
#include "tests/support/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  // An empty file inserts nothing and sets the failbit of `s`, yet str() is still "", so it
  // differs from a file that cannot be opened.
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a write that fails this late still shows in the state tested
  // next.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeExecutable(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  writeFile(path, content);
  // Unlike the mode given to a newly created file, chmod is not narrowed by the umask.
  if (::chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot change the mode of " + path.string() + ": " +
                             std::strerror(errno));
  }
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string readToEnd(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

}  // namespace test_support
