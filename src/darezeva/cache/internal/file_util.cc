/*
 * Drains input streams chunk by chunk until a read yields 0 bytes, either collecting everything
 * into one string or feeding an OpenSSL digest in constant memory.
 */
#include "darezeva/cache/internal/file_util.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

namespace darezeva::cache::internal {

namespace {

constexpr std::size_t kReadBufferSize = 16384;
constexpr std::size_t kInitialCapacity = 32;

}  // namespace

// Adds to the running digest without finishing it, so chunks must arrive in stream order.
void FileUtil::UpdateDigest::operator()(std::span<const std::byte> buffer,
                                        std::size_t count) const {
  // The digest call gets a bare pointer and length, so a larger count would read past the buffer.
  if (count > buffer.size()) throw std::out_of_range("digest chunk longer than its buffer");
  if (EVP_DigestUpdate(md_, buffer.data(), count) != 1) {
    throw std::runtime_error("the message digest refused its input");
  }
}

std::string FileUtil::readFully(
    const std::function<std::unique_ptr<platform::InputStream>()>& open) {
  // Owned here, so the stream is destroyed on return and also when a read throws.
  std::unique_ptr<platform::InputStream> stream = open();
  if (!stream) throw std::invalid_argument("the stream to read could not be opened");
  return readFullyUnsafe(*stream);
}

std::string FileUtil::readFullyUnsafe(platform::InputStream& stream) {
  std::string bytes;
  bytes.reserve(kInitialCapacity);
  std::vector<std::byte> buffer(kReadBufferSize);
  for (;;) {
    const std::size_t n = stream.read(buffer);
    if (n == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
}

void FileUtil::withContent(platform::InputStream& stream, const UpdateDigest& update,
                           int bufferSize) {
  // A size of 0 would read nothing, never reach the end and never return.
  if (bufferSize < 1) {
    throw std::invalid_argument("a read buffer needs at least 1 byte, not " +
                                std::to_string(bufferSize));
  }
  // The check above also keeps negatives from this cast, where -1 would become the largest size_t.
  std::vector<std::byte> buffer(static_cast<std::size_t>(bufferSize));
  for (;;) {
    const std::size_t n = stream.read(buffer);
    if (n == 0) return;
    // Passes n because a short read leaves older bytes behind it: after reads of 16 and 5, bytes 5
    // to 15 are stale.
    update(buffer, n);
  }
}

}  // namespace darezeva::cache::internal
