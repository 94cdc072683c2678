// Streams of the decompressed bytes of gzip and xz data, read through another stream:
// what the unpacker copies a single compressed file with, and what content detection reads
// a compressed download through.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>

#include "platform/byte_stream.h"

namespace darezeva::cache {

// Compressed data that cannot be decoded: no valid header, corrupt data, or a checksum that
// does not match the data.
class DataFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compressed data that ends before its end marker (a truncated download).
class TruncatedDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The decompressed bytes of gzip data: every member of a multi-member file, one after the
// other. Bytes after a member that do not start another member are ignored, as gzip tools
// do. Reads the source only when read itself is called. Raises DataFormatError and
// TruncatedDataError, and passes on the source's errors. Not thread-safe.
class GzipInputStream final : public platform::InputStream {
 public:
  static constexpr std::size_t kDefaultBufferSize = 16384;
  // Takes the source over; reads it `inputBufferSize` (at least 1) bytes at a time.
  explicit GzipInputStream(std::unique_ptr<platform::InputStream> source,
                           std::size_t inputBufferSize = kDefaultBufferSize);
  ~GzipInputStream() override;
  std::size_t read(std::span<std::byte> buffer) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The decompressed bytes of the first xz stream of the source (what follows it is ignored),
// with no memory limit. Reads the source only when read itself is called. Raises
// DataFormatError and TruncatedDataError, and passes on the source's errors. Not
// thread-safe.
class XzInputStream final : public platform::InputStream {
 public:
  static constexpr std::size_t kDefaultBufferSize = 16384;
  // Takes the source over; reads it `inputBufferSize` (at least 1) bytes at a time.
  explicit XzInputStream(std::unique_ptr<platform::InputStream> source,
                         std::size_t inputBufferSize = kDefaultBufferSize);
  ~XzInputStream() override;
  std::size_t read(std::span<std::byte> buffer) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace darezeva::cache
