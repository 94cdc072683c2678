#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/io_error.h"
#include "platform/unique_fd.h"
#include "platform/utf16.h"

namespace platform {
namespace {

[[noreturn]] void raise(int error, const std::filesystem::path& path) {
  throw IoError::fromErrno(path.string(), error);
}

}  // namespace

std::string readFileBytes(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) raise(errno, path);
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      raise(errno, path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string readUtf8File(const std::filesystem::path& path) {
  std::string bytes = readFileBytes(path);
  if (validUtf8PrefixLength(bytes) != bytes.size()) raise(EILSEQ, path);
  return bytes;
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         Durability durability) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) raise(errno, temp);
  auto fail = [&](int error) {
    fd.close();
    ::unlink(temp.c_str());
    raise(error, temp);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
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

}  // namespace platform
