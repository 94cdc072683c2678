// Byte streams: the small read/write interfaces the daemon connection, the standard
// streams and the tests share, with descriptor-backed, buffered and in-memory cases.
// Every failure is a platform::IoError.
#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads at least one byte into `buffer` (blocking as long as it takes) and returns the
  // count, or 0 at the end of the stream. `buffer` must not be empty.
  virtual std::size_t read(std::span<std::byte> buffer) = 0;
  // One byte as 0 to 255, or -1 at the end of the stream.
  int readByte();
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes all of `bytes` (blocking as long as it takes).
  virtual void write(std::span<const std::byte> bytes) = 0;
  virtual void flush() {}
  void write(std::string_view text) { write(std::as_bytes(std::span(text.data(), text.size()))); }
};

// Reads a descriptor it does not own.
class FdInputStream final : public InputStream {
 public:
  explicit FdInputStream(int fd) : fd_(fd) {}
  std::size_t read(std::span<std::byte> buffer) override;

 private:
  int fd_;
};

// Writes a descriptor it does not own, unbuffered. A peer that has gone away (a closed
// pipe or socket) is an IoError, never a SIGPIPE: the signal is held back for the
// calling thread during the write and a pending one is consumed.
class FdOutputStream final : public OutputStream {
 public:
  explicit FdOutputStream(int fd) : fd_(fd) {}
  void write(std::span<const std::byte> bytes) override;
  using OutputStream::write;

 private:
  int fd_;
};

// Reads through a buffer of `size` bytes, so single-byte reads do not each reach the
// underlying stream.
class BufferedInputStream final : public InputStream {
 public:
  BufferedInputStream(InputStream& source, std::size_t size) : source_(source), buffer_(size) {}
  std::size_t read(std::span<std::byte> buffer) override;

 private:
  InputStream& source_;
  std::vector<std::byte> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Collects writes in a buffer of `size` bytes, passed on when full and on flush().
class BufferedOutputStream final : public OutputStream {
 public:
  static constexpr std::size_t kDefaultSize = 8192;
  explicit BufferedOutputStream(OutputStream& sink, std::size_t size = kDefaultSize)
      : sink_(sink), capacity_(size) {
    buffer_.reserve(size);
  }
  void write(std::span<const std::byte> bytes) override;
  using OutputStream::write;
  void flush() override;

 private:
  OutputStream& sink_;
  std::size_t capacity_;
  std::vector<std::byte> buffer_;
};

// Reads a file it opens itself (close-on-exec) and closes when destroyed.
class FileInputStream final : public InputStream {
 public:
  // Opens `path` for reading, following links. Raises IoError naming the path.
  explicit FileInputStream(const std::string& path);
  std::size_t read(std::span<std::byte> buffer) override;

 private:
  std::string path_;
  UniqueFd fd_;
};

// A fixed text read from memory.
class StringInputStream final : public InputStream {
 public:
  explicit StringInputStream(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(std::span<std::byte> buffer) override;

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// Collects everything written, in memory; safe to use from several threads. Can be told
// to fail its writes, as a closed destination does.
class StringOutputStream final : public OutputStream {
 public:
  void write(std::span<const std::byte> bytes) override;
  using OutputStream::write;
  void flush() override;
  std::string text() const;
  int flushCount() const;
  void failWrites(bool fail);

 private:
  mutable std::mutex mutex_;
  std::string text_;
  int flushes_ = 0;
  bool fail_ = false;
};

}  // namespace platform
