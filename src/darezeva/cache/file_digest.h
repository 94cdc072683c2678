// The digest of a cached file: computed by streaming the file through the named message
// digest, and kept beside a file inside the cache root (its auxiliary file
// type + ".computed", the raw digest bytes) so that each copy is hashed once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "darezeva/cache/cache_checksum.h"
#include "darezeva/cache/internal/retry.h"

namespace darezeva::cache {

struct FileDigest {
  // The digest of `file` under the algorithm `sumType`, as a number: the persisted
  // digest when `file` lies inside `cacheRoot` and has one of the algorithm's size;
  // otherwise computed, and, inside the root, persisted through a private temporary
  // file moved over the old one in one step. Comparing the canonical paths decides
  // "inside". Raises platform::NoSuchAlgorithmError, and platform::IoError for read,
  // write and move failures.
  [[nodiscard]] static ChecksumValue persistedDigest(const std::filesystem::path& cacheRoot,
                                                     std::string_view sumType,
                                                     const std::filesystem::path& file,
                                                     const internal::Retry& retry);

  // The raw digest bytes of `file` under `sumType`, read in chunks of 16384 bytes. The
  // retry policy would retry only failures of other systems, so here the first failure
  // propagates. Raises platform::NoSuchAlgorithmError and platform::IoError.
  [[nodiscard]] static std::string computeDigest(std::string_view sumType,
                                                 const std::filesystem::path& file,
                                                 const internal::Retry& retry);

  // The persisted digest file of `file` for `sumType`.
  [[nodiscard]] static std::filesystem::path computedFile(const std::filesystem::path& file,
                                                          std::string_view sumType);
};

}  // namespace darezeva::cache
