#include "darezeva/cache/archive_integrity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/cache/archive_cache.h"
#include "darezeva/cache/archive_extractor.h"
#include "darezeva/cache/cache_locks.h"
#include "darezeva/cache/decompressing_stream.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/unpack_error.h"
#include "platform/io_error.h"
#include "platform/unique_fd.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kGzipFixedHeaderSize = 10;
constexpr std::byte kGzipDeflate{8};

// The fixed part of a gzip header, read before the decompressor starts: a file that does
// not even begin like gzip data is no damaged download but something else.
void checkGzipHeader(const fs::path& archive) {
  platform::FileInputStream in(archive.string());
  std::array<std::byte, kGzipFixedHeaderSize> header{};
  std::size_t filled = 0;
  while (filled < header.size()) {
    const std::size_t n = in.read(std::span(header).subspan(filled));
    if (n == 0) break;
    filled += n;
  }
  if (filled >= 2 && (header[0] != std::byte{0x1f} || header[1] != std::byte{0x8b})) {
    throw DataFormatError("Not in GZIP format: " + archive.string());
  }
  if (filled < header.size()) {
    throw TruncatedDataError("Unexpected end of the gzip header of " + archive.string());
  }
  if (header[2] != kGzipDeflate) {
    throw DataFormatError("Unsupported compression method in " + archive.string());
  }
}

// A file read through a buffer of its own: the decompressor takes its small input buffer's
// worth at a time, and each of those need not be a read of the system.
class BufferedFile final : public platform::InputStream {
 public:
  explicit BufferedFile(const fs::path& path) : file_(path.string()) {}
  std::size_t read(std::span<std::byte> buffer) override { return buffered_.read(buffer); }

 private:
  static constexpr std::size_t kBufferSize = 65536;
  platform::FileInputStream file_;
  platform::BufferedInputStream buffered_{file_, kBufferSize};
};

// A stream that raises the byte cap's UnpackError once more than `cap` bytes came through.
class CappedStream final : public platform::InputStream {
 public:
  CappedStream(platform::InputStream& in, std::int64_t cap) : in_(in), cap_(cap) {}
  std::size_t read(std::span<std::byte> buffer) override {
    const std::size_t n = in_.read(buffer);
    read_ += static_cast<std::int64_t>(n);
    if (read_ > cap_) throw UnpackError("Maximum output size limit reached");
    return n;
  }

 private:
  platform::InputStream& in_;
  std::int64_t cap_;
  std::int64_t read_ = 0;
};

// What the decompressed content of a gzip file of type `type` may hold.
std::int64_t gzipCap(const ArchiveType& type, const UnpackLimits& limits) {
  if (type == ArchiveType::Gzip) return limits.maxBytes;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t framing = limits.maxEntries > kMax / ArchiveIntegrity::kTarFramingPerEntry
                                   ? kMax
                                   : limits.maxEntries * ArchiveIntegrity::kTarFramingPerEntry;
  return framing > kMax - limits.maxBytes ? kMax : limits.maxBytes + framing;
}

bool gzipReadsThrough(const fs::path& archive, std::int64_t cap) {
  checkGzipHeader(archive);
  GzipInputStream gzip(std::make_unique<BufferedFile>(archive),
                       ArchiveIntegrity::kGzipInputBufferSize);
  CappedStream in(gzip, cap);
  try {
    ArchiveIntegrity::readAndDiscard(in);
  } catch (const DataFormatError&) {
    return false;
  }
  return true;
}

// The modification time in whole milliseconds: nothing when there is no such file, or
// (for the marker, `followLink` off) when a link or anything but a regular file is there.
std::optional<std::int64_t> millisecondsOf(const fs::path& path, bool followLink) {
  struct stat st {};
  const int r = followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (r != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw platform::IoError::fromErrno(path.string());
  }
  if (!followLink && !S_ISREG(st.st_mode)) return std::nullopt;
  return std::int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

void removeFile(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw platform::IoError::fromErrno("Cannot delete " + path.string());
  }
}

void writeEmptyMarker(const fs::path& marker) {
  platform::UniqueFd fd(
      ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) throw platform::IoError::fromErrno("Cannot write " + marker.string());
  // The time of this write is what later checks compare with.
  if (::futimens(fd.get(), nullptr) != 0) {
    throw platform::IoError::fromErrno("Cannot write " + marker.string());
  }
}

}  // namespace

std::optional<bool> ArchiveIntegrity::integrityCheck0(std::string_view archiveUrl,
                                                      const fs::path& archive,
                                                      const UnpackLimits& limits) {
  const auto type = ArchiveCache::archiveType(archiveUrl);
  if (type == ArchiveType::Zip) return readZipThrough(archive, limits);
  if (type == ArchiveType::Tgz || type == ArchiveType::Gzip)
    return gzipReadsThrough(archive, gzipCap(*type, limits));
  return std::nullopt;
}

void ArchiveIntegrity::readAndDiscard(platform::InputStream& in) {
  std::vector<std::byte> buffer(kReadSize);
  while (in.read(buffer) != 0) {
  }
}

ArchiveIntegrity::Outcome ArchiveIntegrity::verify(const fs::path& cacheRoot,
                                                   std::string_view archiveUrl,
                                                   const fs::path& archive,
                                                   const UnpackLimits& limits) {
  const fs::path marker = FileCache::auxiliaryFile(archive, kMarkerKey);
  return CacheLocks::withLockOr(
      cacheRoot, archive,
      [&] {
        const auto markerTime = millisecondsOf(marker, false);
        if (markerTime) {
          const auto archiveTime = millisecondsOf(archive, true);
          if (archiveTime && *archiveTime <= *markerTime) return Outcome::kKept;
        }
        removeFile(marker);
        if (integrityCheck0(archiveUrl, archive, limits) == false) {
          removeFile(archive);
          FileCache::clearAuxiliaryFiles(archive);
          return Outcome::kDeleted;
        }
        writeEmptyMarker(marker);
        return Outcome::kKept;
      },
      [] {
        std::this_thread::sleep_for(kLockPause);
        return std::optional<Outcome>();
      });
}

}  // namespace darezeva::cache
