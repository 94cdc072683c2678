#include "darezeva/cache/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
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
// Larger than any digest: a persisted digest file longer than this is no digest.
constexpr std::size_t kMaxDigestFileSize = 1024;

bool inside(const fs::path& file, const fs::path& root) {
  std::string rootText = fs::weakly_canonical(root).string();
  while (rootText.size() > 1 && rootText.ends_with('/')) rootText.pop_back();
  return fs::weakly_canonical(file).string().starts_with(rootText + "/");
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

}  // namespace

fs::path FileDigest::computedFile(const fs::path& file, std::string_view sumType) {
  return FileCache::auxiliaryFile(file, std::string(sumType) + ".computed");
}

ChecksumValue FileDigest::persistedDigest(const fs::path& cacheRoot, std::string_view sumType,
                                          const fs::path& file, const internal::Retry& retry) {
  if (!inside(file, cacheRoot))
    return ChecksumValue::fromBytes(computeDigest(sumType, file, retry));
  const fs::path computed = computedFile(file, sumType);
  const std::optional<std::string> persisted = readPersisted(computed);
  // A digest of another length than the algorithm's was not written by us whole;
  // computing afresh costs one pass over the file, trusting it a needless failure.
  const std::size_t expectedSize = platform::MessageDigest(sumType).finish().size();
  if (persisted && persisted->size() == expectedSize) return ChecksumValue::fromBytes(*persisted);
  const std::string digest = computeDigest(sumType, file, retry);
  platform::writeFileAtomically(computed, digest);
  return ChecksumValue::fromBytes(digest);
}

std::string FileDigest::computeDigest(std::string_view sumType, const fs::path& file,
                                      const internal::Retry& retry) {
  platform::MessageDigest digest(sumType);
  // Only a file-not-found failure on Windows is retried; nothing is on this system.
  const platform::UniqueFd fd =
      retry.retry(internal::Retry::catching<>(),
                  [&file] {
                    platform::UniqueFd opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
                    if (opened.get() < 0) throw platform::IoError::fromErrno(file.string());
                    return opened;
                  },
                  {});
  platform::FdInputStream stream(fd.get());
  internal::FileUtil::withContent(stream, internal::FileUtil::UpdateDigest(digest.context()),
                                  kChunkSize);
  return digest.finish();
}

}  // namespace darezeva::cache
