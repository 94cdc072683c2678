// Unpacking zip, tar and ar archives with the archive library: its readers, and its disk
// writer as the entry writer, behind the checks that keep every entry below the destination
// folder (entry_path.h).
//
// What the writer does with an entry:
// - regular files, folders, symbolic links and hard links are written with their
//   modification times and their permission bits (the umask applies; set-user-ID,
//   set-group-ID and sticky bits are dropped); owners, extended attributes and file flags
//   are never restored;
// - an absolute name, a name with a ".." element, a hard link to such a name, a symbolic
//   link whose target leads outside the folder, and a device, FIFO or socket fail the
//   unpacking with an error that names the entry;
// - nothing is ever written through a symbolic link, one of the archive's included;
// - the folder itself given as an entry (".", "./") leaves the folder's own mode and time
//   alone.
#pragma once

#include <filesystem>

#include "darezeva/cache/unpack_limits.h"

namespace darezeva::cache {

enum class ArchiveFormat { kZip, kTar, kAr };
enum class ArchiveCompression { kNone, kGzip, kBzip2, kXz, kZstd };

struct ExtractionSettings {
  std::filesystem::path source;
  // An existing folder given by its real path (no symbolic link in it).
  std::filesystem::path destination;
  // Off: an existing file is kept unless the entry's time is newer than its modification
  // time.
  bool overwrite = true;
  UnpackLimits limits;
};

// Unpacks the archive into the destination. Raises UnpackError (unarchiver.h), also for
// the limits ("Maximum output size limit reached", "Maximum entry count limit reached",
// each entry counting the size it declares) and for every write the writer reports as
// failed or short, or warns about (a full disk). For ar archives a failure to open or read
// the archive is "Error while expanding " + the archive's absolute path, with the failure
// nested; otherwise the library's failures carry its message. Leaves the entries written
// before a failure; the entry being written when it came is removed (unless a folder).
void extractArchive(ArchiveFormat format, ArchiveCompression compression,
                    const ExtractionSettings& settings);

// Reads every entry of the zip archive `zip` through to its end, 65,536 bytes at a time,
// and discards the bytes: true when all of them read without a format error, false when
// the library reported one (a damaged entry, a bad checksum, data that ends early) after
// the archive was opened. Counts the entries and their bytes against `limits` as
// unpacking does, and raises its UnpackError at the first limit reached (the archive is
// then too big to unpack, not damaged). Raises UnpackError "Cannot open " + path + ": " +
// reason when the archive cannot be opened (no zip archive, its central directory
// missing), and platform::IoError when the file cannot be opened or read.
[[nodiscard]] bool readZipThrough(const std::filesystem::path& zip, const UnpackLimits& limits);

}  // namespace darezeva::cache
