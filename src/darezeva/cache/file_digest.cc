#include "darezeva/cache/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/internal/file_util.h"
#include "platform/byte_stream.h"
#include "platform/fd_io.h"
#include "platform/io_error.h"
#include "platform/message_digest.h"
#include "platform/text_file.h"
#include "platform/unique_fd.h"

namespace darezeva::cache {

namespace fs = std::filesystem;

namespace {

constexpr int kChunkSize = 16384;
// Larger than any digest with its stamp: a persisted digest file longer than this is no
// digest.
constexpr std::size_t kMaxDigestFileSize = 1024;
// Six 64-bit big-endian fields: size, modification time (seconds, nanoseconds), change
// time (seconds, nanoseconds), inode.
constexpr std::size_t kStampSize = 6 * 8;

// What tells one state of a file from another without reading it. The change time moves
// on every write and cannot be set back, so a damage that restores the size and the
// modification time still shows.
std::string stampOf(const struct stat& st) {
  std::string stamp;
  stamp.reserve(kStampSize);
  for (const std::uint64_t field :
       {static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
        static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
        static_cast<std::uint64_t>(st.st_ctim.tv_sec),
        static_cast<std::uint64_t>(st.st_ctim.tv_nsec), static_cast<std::uint64_t>(st.st_ino)}) {
    for (int shift = 56; shift >= 0; shift -= 8) {
      stamp += static_cast<char>((field >> shift) & 0xff);
    }
  }
  return stamp;
}

std::string stampOf(int fd, const fs::path& file) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw platform::IoError::fromErrno(file.string());
  return stampOf(st);
}

// The bytes of the persisted digest, or nothing when there is none. Something other
// than a regular file planted under its name (a link, a FIFO) counts as none, so it is
// replaced rather than followed or waited on.
std::optional<std::string> readPersisted(const fs::path& computed) {
  platform::UniqueFd fd(
      ::open(computed.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT || error == ELOOP) return std::nullopt;
    throw platform::IoError::fromErrno(computed.string(), error);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw platform::IoError::fromErrno(computed.string());
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes;
  if (const int error = platform::readAll(fd.get(), bytes, kMaxDigestFileSize + 1)) {
    throw platform::IoError::fromErrno(computed.string(), error);
  }
  return bytes;
}

platform::UniqueFd openToRead(const fs::path& file, const internal::Retry& retry) {
  // Only a file-not-found failure on Windows is retried; nothing is on this system.
  return retry.retry(internal::Retry::catching<>(),
                     [&file] {
                       platform::UniqueFd opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
                       if (opened.get() < 0) throw platform::IoError::fromErrno(file.string());
                       return opened;
                     },
                     {});
}

std::string digestOf(platform::MessageDigest& digest, int fd) {
  platform::FdInputStream stream(fd);
  internal::FileUtil::withContent(stream, internal::FileUtil::UpdateDigest(digest.context()),
                                  kChunkSize);
  return digest.finish();
}

}  // namespace

fs::path FileDigest::computedFile(const fs::path& file, std::string_view sumType) {
  return FileCache::auxiliaryFile(file, std::string(sumType) + ".computed");
}

namespace {

// The digest kept for `file`, when it was kept with `stamp`, the file's stamp now.
std::optional<ChecksumValue> keptMatching(const fs::path& file, std::string_view sumType,
                                          const std::string& stamp) {
  const std::size_t digestSize = platform::MessageDigest(sumType).finish().size();
  // A kept digest of another length than the algorithm's with a stamp was not written
  // whole by this version; computing afresh costs one pass over the file, trusting it a
  // needless failure or a damaged file handed out.
  if (const std::optional<std::string> persisted =
          readPersisted(FileDigest::computedFile(file, sumType));
      persisted && persisted->size() == digestSize + kStampSize &&
      std::string_view(*persisted).substr(digestSize) == stamp) {
    return ChecksumValue::fromBytes(std::string_view(*persisted).substr(0, digestSize));
  }
  return std::nullopt;
}

}  // namespace

std::optional<ChecksumValue> FileDigest::keptDigest(const fs::path& cacheRoot,
                                                    std::string_view sumType,
                                                    const fs::path& file,
                                                    const internal::Retry& retry) {
  if (!FileCache::insideCache(cacheRoot, file)) return std::nullopt;
  platform::MessageDigest digest(sumType);
  const platform::UniqueFd fd = openToRead(file, retry);
  return keptMatching(file, sumType, stampOf(fd.get(), file));
}

ChecksumValue FileDigest::persistedDigest(const fs::path& cacheRoot, std::string_view sumType,
                                          const fs::path& file, const internal::Retry& retry) {
  if (!FileCache::insideCache(cacheRoot, file))
    return ChecksumValue::fromBytes(computeDigest(sumType, file, retry));
  platform::MessageDigest digest(sumType);
  const fs::path computed = computedFile(file, sumType);
  const platform::UniqueFd fd = openToRead(file, retry);
  const std::string stamp = stampOf(fd.get(), file);
  if (std::optional<ChecksumValue> kept = keptMatching(file, sumType, stamp)) return *kept;
  const std::string bytes = digestOf(digest, fd.get());
  // A file that changed while it was read has no digest worth keeping.
  if (stampOf(fd.get(), file) == stamp) {
    try {
      platform::writeFileAtomically(computed, bytes + stamp, platform::Durability::kVisibleOnly);
    } catch (const platform::IoError& failure) {
      // Another process clearing the file's side files (replacing the file, or dropping a
      // corrupt copy) can take the temporary copy of the digest before it is renamed. The
      // digest of what was read still stands; only keeping it lost the race.
      if (failure.error() == ENOENT) return ChecksumValue::fromBytes(bytes);
      throw DigestNotKeptError("cannot keep the " + std::string(sumType) + " digest of " +
                                   file.string() + " (" + failure.what() + ")",
                               failure.error());
    }
  }
  return ChecksumValue::fromBytes(bytes);
}

void FileDigest::keep(const fs::path& cacheRoot, std::string_view sumType, const fs::path& file,
                      std::string_view digest) noexcept {
  try {
    if (!FileCache::insideCache(cacheRoot, file)) return;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return;
    platform::writeFileAtomically(computedFile(file, sumType), std::string(digest) + stampOf(st),
                                  platform::Durability::kVisibleOnly);
  } catch (...) {
    // Computed again when needed.
  }
}

std::string FileDigest::computeDigest(std::string_view sumType, const fs::path& file,
                                      const internal::Retry& retry) {
  platform::MessageDigest digest(sumType);
  const platform::UniqueFd fd = openToRead(file, retry);
  return digestOf(digest, fd.get());
}

}  // namespace darezeva::cache
