// The unpacker: writes the content of a downloaded archive into a folder. Zip and tar
// archives (plain, or compressed with gzip, bzip2, xz or Zstandard) and ar archives keep
// their folders, links, permission bits and times; a single gzip or xz file becomes one
// file. Every entry lands below the destination folder (see archive_extractor.h for what
// is refused), and the limits of UnpackLimits cap what one archive may write.
#pragma once

#include <filesystem>
#include <memory>

#include "darezeva/cache/archive_type.h"
#include "darezeva/cache/unpack_error.h"
#include "darezeva/cache/unpack_limits.h"
#include "platform/byte_stream.h"

namespace darezeva::cache {

// What unpacks an archive of a given type into a folder.
class UnArchiver {
 public:
  virtual ~UnArchiver() = default;

  // Unpacks `archive` of type `type` into `destDir`, creating the folder and its missing
  // parents first (for every type); a folder reached through symbolic links is unpacked
  // into at its real path. With `overwrite` off an existing file is kept unless the entry's
  // time is newer than its modification time. A single-file type writes one file: the
  // archive's name less ".gz" or ".xz" when it ends so, with the current time and default
  // permissions. Blocks until done. Raises platform::IoError when the folder cannot be
  // created (before anything is read), UnpackError for the archive's failures, and for a
  // single file DataFormatError, TruncatedDataError (decompressing_stream.h) or
  // platform::IoError. A failure leaves the entries written before it; the entry (or the
  // single file) being written when it came is removed.
  virtual void extract(const ArchiveType& type, const std::filesystem::path& archive,
                       const std::filesystem::path& destDir, bool overwrite) const = 0;

  // Decompresses a stream, for looking at the content of a compressed download.
  class OpenStream {
   public:
    virtual ~OpenStream() = default;
    // A stream of the decompressed bytes of `source` (which it takes over) for Gzip or
    // Xz; nothing is read before the caller reads. Raises std::invalid_argument for the
    // other types.
    [[nodiscard]] virtual std::unique_ptr<platform::InputStream> inputStream(
        const ArchiveType& type, std::unique_ptr<platform::InputStream> source) const = 0;
  };

  class DefaultUnArchiver;
};

// The only unpacker. Holds nothing but its limits; usable from any thread, each call
// building its own readers and writers.
class UnArchiver::DefaultUnArchiver final : public UnArchiver, public UnArchiver::OpenStream {
 public:
  // With the limits of this process's settings.
  DefaultUnArchiver();
  explicit DefaultUnArchiver(UnpackLimits limits) : limits_(limits) {}

  void extract(const ArchiveType& type, const std::filesystem::path& archive,
               const std::filesystem::path& destDir, bool overwrite) const override;
  [[nodiscard]] std::unique_ptr<platform::InputStream> inputStream(
      const ArchiveType& type, std::unique_ptr<platform::InputStream> source) const override;

  const UnpackLimits& limits() const { return limits_; }

  class ArUnArchiver;

 private:
  UnpackLimits limits_;
};

// Unpacks an ar archive: every entry, in archive order, becomes a regular file with the
// entry's modification time (whole seconds) and mode (default permissions for mode 0).
// Made afresh for each extraction.
class UnArchiver::DefaultUnArchiver::ArUnArchiver {
 public:
  explicit ArUnArchiver(UnpackLimits limits) : limits_(limits) {}

  void setSourceFile(std::filesystem::path source) { source_ = std::move(source); }
  // An existing folder, given by its real path.
  void setDestDirectory(std::filesystem::path dest) { dest_ = std::move(dest); }
  // On by default.
  void setOverwrite(bool overwrite) { overwrite_ = overwrite; }

  // Unpacks the source into the destination. Raises UnpackError: "Error while expanding " +
  // the source's absolute path (the failure nested) when the archive cannot be opened or
  // read, "Maximum output size limit reached" past the byte limit, and the entry writer's
  // refusals and failures as they are.
  void extract() const;

 private:
  UnpackLimits limits_;
  std::filesystem::path source_;
  std::filesystem::path dest_;
  bool overwrite_ = true;
};

}  // namespace darezeva::cache
