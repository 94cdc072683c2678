// Telling the content type of a file from its first bytes, for a download whose URL names
// no archive format: the archive and compression formats by their magic numbers, tar
// archives (which have none in old forms) by their header checksum.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/byte_stream.h"

namespace darezeva::cache {

struct ContentTypeDetector {
  // How many leading bytes detection looks at: one tar header block.
  static constexpr std::size_t kHeadBytes = 512;

  // The content type of data starting with `head`: "application/gzip", "application/x-xz",
  // "application/x-bzip2", "application/zstd", "application/zip", "application/x-archive"
  // (ar), "application/x-tar", "application/x-empty" for no bytes at all, and
  // "application/octet-stream" for anything else.
  [[nodiscard]] static std::string detect(std::span<const std::byte> head);

  // detect() of the first kHeadBytes bytes of `in` (fewer at its end); reads nothing more.
  // Passes on the stream's failures.
  [[nodiscard]] static std::string detect(platform::InputStream& in);
};

}  // namespace darezeva::cache
