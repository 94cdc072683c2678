// The integrity check of downloaded archives: before a zip or gzip-family archive from the
// file cache is unpacked, it is read through once; an archive the reader finds damaged is
// deleted with its auxiliary files so that it is downloaded again. A passed check is
// remembered by an empty marker file beside the archive (its auxiliary file "integrity"),
// so an archive is read through again only after it changed.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "darezeva/cache/unpack_limits.h"
#include "platform/byte_stream.h"

namespace darezeva::cache {

struct ArchiveIntegrity {
  static constexpr std::size_t kReadSize = 65536;
  static constexpr std::size_t kGzipInputBufferSize = 512;
  static constexpr std::string_view kMarkerKey = "integrity";
  // The pause between two attempts at the archive's lock while another holder has it.
  static constexpr std::chrono::milliseconds kLockPause{50};

  // What verify() did with the archive.
  enum class Outcome { kKept, kDeleted };

  // The decompressed bytes a gzip-compressed tar archive may hold beyond the cap on its
  // entries' bytes, per entry allowed: the tar headers (a long name takes two), padding.
  static constexpr std::int64_t kTarFramingPerEntry = 4096;

  // Reads `archive`, downloaded from `archiveUrl`, through: nothing when its URL names no
  // zip (".zip", ".jar") or gzip (".tar.gz", ".tgz", ".apk", ".gz") archive, true when it
  // read without a format error, false when one appeared in its content. Reads no more than
  // unpacking with `limits` would write: a zip archive's entries and their bytes count as
  // unpacking counts them, a single gzip file's decompressed bytes against the byte cap, a
  // compressed tar archive's against the byte cap plus kTarFramingPerEntry for each entry
  // the entry cap allows; past a limit it raises the UnpackError of unpacking (the archive
  // is too big, not damaged). Raises, leaving the archive alone, when it cannot be opened as
  // such an archive: UnpackError for a zip archive, DataFormatError ("Not in GZIP format
  // ...") or TruncatedDataError for a gzip header; TruncatedDataError too for gzip data that
  // ends early, and platform::IoError for failures to read.
  [[nodiscard]] static std::optional<bool> integrityCheck0(
      std::string_view archiveUrl, const std::filesystem::path& archive,
      const UnpackLimits& limits = UnpackLimits::process());

  // Reads `in` to its end, kReadSize bytes at a time, and drops the bytes.
  static void readAndDiscard(platform::InputStream& in);

  // Under the file cache's lock of `archive` (taken in `cacheRoot`; the attempts paced by
  // kLockPause, without a limit): keeps an archive whose marker is present and not older
  // than it (whole milliseconds) without reading it; otherwise removes the marker and runs
  // integrityCheck0 with `limits`, and then either deletes the damaged archive with its auxiliary
  // files (kDeleted) or writes the empty marker, never through a link (kKept). Blocks. Raises what
  // integrityCheck0 and the lock raise, and platform::IoError when the marker or the archive
  // cannot be written or deleted.
  [[nodiscard]] static Outcome verify(const std::filesystem::path& cacheRoot,
                                      std::string_view archiveUrl,
                                      const std::filesystem::path& archive,
                                      const UnpackLimits& limits = UnpackLimits::process());
};

}  // namespace darezeva::cache
