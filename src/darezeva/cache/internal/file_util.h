// Reading a stream to its end: whole into memory, or chunk by chunk into a message
// digest.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/byte_stream.h"

struct evp_md_ctx_st;

namespace darezeva::cache::internal {

struct FileUtil {
  // Feeds chunks to a message digest in progress (an initialised EVP_MD_CTX it does
  // not own).
  class UpdateDigest {
   public:
    explicit UpdateDigest(evp_md_ctx_st* md) : md_(md) {}
    // Feeds the first `count` bytes of `buffer`; raises std::runtime_error when the
    // digest refuses them.
    void operator()(std::span<const std::byte> buffer, std::size_t count) const;

   private:
    evp_md_ctx_st* md_;
  };

  // Opens a stream with `open`, reads it to its end and returns its bytes. The stream
  // is closed (destroyed) however reading ends; a failure of `open` leaves unchanged.
  [[nodiscard]] static std::string readFully(
      const std::function<std::unique_ptr<platform::InputStream>()>& open);
  // Reads `stream` to its end and returns its bytes; leaves it open.
  [[nodiscard]] static std::string readFullyUnsafe(platform::InputStream& stream);
  // Reads `stream` to its end in chunks of at most `bufferSize` bytes, handing each to
  // `update`; leaves it open. Raises std::invalid_argument for a size below 1.
  static void withContent(platform::InputStream& stream, const UpdateDigest& update,
                          int bufferSize);
};

}  // namespace darezeva::cache::internal
