// The digest of a cached file: computed by streaming the file through the named message
// digest, and kept beside a file inside the cache root (its auxiliary file
// type + ".computed") so that each copy is hashed once.
//
// The kept digest holds the raw digest bytes followed by the stamp of the file it was
// computed from (size, modification and change times, inode). A digest whose stamp no
// longer matches the file, or one without a stamp (as older versions kept them), is
// computed afresh: a file damaged in place (truncated, emptied, bytes changed) is never
// vouched for by the digest of its former content.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "darezeva/cache/cache_checksum.h"
#include "darezeva/cache/internal/retry.h"
#include "platform/io_error.h"

namespace darezeva::cache {

// A digest that was computed but could not be kept (a full disk, a read-only folder):
// the message names the cached file and the reason.
class DigestNotKeptError final : public platform::IoError {
 public:
  using platform::IoError::IoError;
};

struct FileDigest {
  // The digest of `file` under the algorithm `sumType`, as a number: the kept digest when
  // `file` lies inside `cacheRoot` and the digest's stamp matches the file; otherwise
  // computed, and, inside the root, kept through a private temporary file moved over the
  // old one in one step (not forced to the disk: it can always be computed again).
  // Comparing the canonical paths decides "inside". Raises platform::NoSuchAlgorithmError,
  // platform::IoError for read failures and DigestNotKeptError when the digest cannot be
  // written.
  [[nodiscard]] static ChecksumValue persistedDigest(const std::filesystem::path& cacheRoot,
                                                     std::string_view sumType,
                                                     const std::filesystem::path& file,
                                                     const internal::Retry& retry);

  // What persistedDigest answers without a pass over the file: the kept digest when `file`
  // lies inside `cacheRoot` and the digest's stamp matches the file; nothing when
  // persistedDigest would compute it. Raises what persistedDigest raises for the reads it
  // makes (platform::NoSuchAlgorithmError, platform::IoError).
  [[nodiscard]] static std::optional<ChecksumValue> keptDigest(
      const std::filesystem::path& cacheRoot, std::string_view sumType,
      const std::filesystem::path& file, const internal::Retry& retry);

  // The raw digest bytes of `file` under `sumType`, read in chunks of 16384 bytes. The
  // retry policy would retry only failures of other systems, so here the first failure
  // propagates. Raises platform::NoSuchAlgorithmError and platform::IoError.
  [[nodiscard]] static std::string computeDigest(std::string_view sumType,
                                                 const std::filesystem::path& file,
                                                 const internal::Retry& retry);

  // Keeps `digest`, the raw digest bytes of `file` under `sumType` computed while the file
  // was written, stamped with the file as it is now, when `file` lies inside `cacheRoot`;
  // so the first validation needs no pass over the file. Best effort: a digest that
  // cannot be kept is computed by the next validation.
  static void keep(const std::filesystem::path& cacheRoot, std::string_view sumType,
                   const std::filesystem::path& file, std::string_view digest) noexcept;

  // The persisted digest file of `file` for `sumType`.
  [[nodiscard]] static std::filesystem::path computedFile(const std::filesystem::path& file,
                                                          std::string_view sumType);
};

}  // namespace darezeva::cache
