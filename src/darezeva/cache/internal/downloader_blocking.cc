// The remote transfer of one URL into its cache file.
#include "darezeva/cache/internal/downloader_blocking.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "darezeva/cache/cache_checksum.h"
#include "darezeva/cache/cache_locks.h"
#include "darezeva/cache/connection_builder.h"
#include "darezeva/cache/decompressing_stream.h"
#include "darezeva/cache/file_digest.h"
#include "darezeva/cache/internal/auxiliary_files.h"
#include "darezeva/paths/cache_path.h"
#include "darezeva/paths/structure_lock.h"
#include "darezeva/paths/util.h"
#include "platform/fd_io.h"
#include "platform/io_error.h"
#include "platform/message_digest.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "platform/url.h"

namespace darezeva::cache::internal {

namespace fs = std::filesystem;

namespace {

// A gzip body may inflate to this many times the bytes received (at least kInflationFloor
// bytes): beyond that it is refused, so a tiny body cannot fill the disk.
constexpr std::int64_t kMaxInflationRatio = 200;
constexpr std::int64_t kInflationFloor = 16 << 20;

// The body of a connection, counting the bytes as they arrive. A connection that breaks
// while the body arrives cuts it.
class BodyStream final : public platform::InputStream {
 public:
  explicit BodyStream(HttpConnection& connection) : connection_(connection) {}
  std::size_t read(std::span<std::byte> buffer) override {
    std::size_t n = 0;
    try {
      n = connection_.read(reinterpret_cast<char*>(buffer.data()), buffer.size());
    } catch (const platform::IoError& failure) {
      if (failure.error() == ETIMEDOUT) throw;
      throw CutBodyError(failure.what(), failure.error());
    }
    received_ += static_cast<std::int64_t>(n);
    return n;
  }
  std::int64_t received() const noexcept { return received_; }

 private:
  HttpConnection& connection_;
  std::int64_t received_ = 0;
};

// The inflated bytes of a gzip body, refused once they outgrow the bytes received.
class BoundedGzipStream final : public platform::InputStream {
 public:
  BoundedGzipStream(std::unique_ptr<platform::InputStream> body, const BodyStream& counter,
                    std::string url)
      : inflated_(std::move(body)), counter_(counter), url_(std::move(url)) {}
  std::size_t read(std::span<std::byte> buffer) override {
    std::size_t n = 0;
    try {
      n = inflated_.read(buffer);
    } catch (const DataFormatError& e) {
      throw platform::IoError(platform::maskedUrl(url_) + ": " + e.what(), EIO);
    } catch (const TruncatedDataError& e) {
      throw CutBodyError(platform::maskedUrl(url_) + ": " + e.what(), EIO);
    }
    produced_ += static_cast<std::int64_t>(n);
    const std::int64_t limit = std::max(kInflationFloor, counter_.received() * kMaxInflationRatio);
    if (produced_ > limit) {
      throw platform::IoError("the gzip body of " + platform::maskedUrl(url_) +
                                  " inflates to more than " + std::to_string(kMaxInflationRatio) +
                                  " times its size",
                              EFBIG);
    }
    return n;
  }

 private:
  GzipInputStream inflated_;
  const BodyStream& counter_;
  std::string url_;
  std::int64_t produced_ = 0;
};

// Writes to a sink and feeds the same bytes to digests.
class DigestingSink final : public platform::OutputStream {
 public:
  DigestingSink(platform::OutputStream& sink, std::vector<platform::MessageDigest>& digests)
      : sink_(sink), digests_(digests) {}
  void write(std::span<const std::byte> bytes) override {
    sink_.write(bytes);
    for (platform::MessageDigest& digest : digests_) digest.update(bytes);
  }
  using OutputStream::write;

 private:
  platform::OutputStream& sink_;
  std::vector<platform::MessageDigest>& digests_;
};

// Refuses the bytes that would take a body past its bound, before they reach the sink.
class BoundedSink final : public platform::OutputStream {
 public:
  BoundedSink(platform::OutputStream& sink, std::int64_t already,
              const std::optional<std::int64_t>& bound, const std::string& url)
      : sink_(sink), count_(already), bound_(bound), url_(url) {}
  void write(std::span<const std::byte> bytes) override {
    count_ += static_cast<std::int64_t>(bytes.size());
    if (bound_ && count_ > *bound_) throw BodyTooLargeError(url_, *bound_);
    sink_.write(bytes);
  }
  using OutputStream::write;

 private:
  platform::OutputStream& sink_;
  std::int64_t count_;
  const std::optional<std::int64_t>& bound_;
  const std::string& url_;
};

// Feeds the first `length` bytes of `path` to `digests`; false when they cannot all be
// read.
bool feedPrefix(const fs::path& path, std::int64_t length,
                std::vector<platform::MessageDigest>& digests) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return false;
  std::vector<char> buffer(1 << 16);
  std::int64_t left = length;
  while (left > 0) {
    const ssize_t n = ::read(fd.get(), buffer.data(),
                             static_cast<std::size_t>(std::min<std::int64_t>(left, buffer.size())));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (platform::MessageDigest& digest : digests) {
      digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    left -= n;
  }
  return true;
}

// Where the inflated bytes of a gzip body go while they arrive: never the partial file,
// since they are no prefix of the bytes a range request would get.
fs::path inflatingFile(const fs::path& partial) {
  fs::path inflating = partial;
  inflating += ".inflating";
  return inflating;
}

// The copy buffer of the calling thread, `size` bytes of it, kept from one transfer to the
// next: a transfer runs on one thread from start to end, and allocating a megabyte per
// transfer costs a small file more than its bytes do. Left uninitialised: only the bytes
// a read returns are ever looked at.
std::span<std::byte> copyBuffer(std::size_t size) {
  thread_local std::unique_ptr<std::byte[]> buffer;
  thread_local std::size_t capacity = 0;
  if (capacity < size) {
    buffer.reset();
    capacity = 0;
    buffer.reset(new std::byte[size]);
    capacity = size;
  }
  return {buffer.get(), size};
}

void removeQuietly(const fs::path& path) noexcept {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Borrows a stream for a stream that must own its source.
class Borrowed final : public platform::InputStream {
 public:
  explicit Borrowed(platform::InputStream& source) : source_(source) {}
  std::size_t read(std::span<std::byte> buffer) override { return source_.read(buffer); }

 private:
  platform::InputStream& source_;
};

class FdSink final : public platform::OutputStream {
 public:
  FdSink(int fd, const fs::path& path) : fd_(fd), path_(path) {}
  void write(std::span<const std::byte> bytes) override {
    if (const int error = platform::writeAll(
            fd_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        error != 0) {
      throw platform::IoError::fromErrno("cannot write " + path_.string(), error);
    }
  }
  using OutputStream::write;

 private:
  int fd_;
  const fs::path& path_;
};

std::int64_t lengthOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

// A new or truncated (or, with `append`, continued) file that is not followed if it is
// a link.
platform::UniqueFd openForWriting(const fs::path& path, bool append) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  platform::UniqueFd fd(::open(path.c_str(), flags, 0644));
  if (!fd) throw platform::IoError::fromErrno("cannot open " + path.string());
  return fd;
}

void setModified(const fs::path& path, std::int64_t millis) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(millis / 1000);
  times[1].tv_nsec = static_cast<long>((millis % 1000) * 1000000);
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw platform::IoError::fromErrno("cannot set the time of " + path.string());
  }
}

void moveInto(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw platform::IoError::fromErrno("cannot move " + from.string() + " to " + to.string());
  }
}

// Writes a header checksum beside the target through its own partial file.
void writeHeaderChecksum(const fs::path& file, const std::string& kind, const std::string& value,
                         const std::optional<std::int64_t>& lastModified) {
  const fs::path auxiliary = auxiliaryFile(file, kind);
  const fs::path auxiliaryPartial = paths::CachePath::temporaryFile(auxiliary);
  {
    platform::UniqueFd fd = openForWriting(auxiliaryPartial, false);
    FdSink(fd.get(), auxiliaryPartial).write(value);
    if (fd.close() != 0) {
      throw platform::IoError::fromErrno("cannot write " + auxiliaryPartial.string());
    }
  }
  if (lastModified) setModified(auxiliaryPartial, *lastModified);
  moveInto(auxiliaryPartial, auxiliary);
}

std::optional<std::int64_t> announcedLength(const HttpConnection& connection) {
  const std::optional<std::string> text = connection.header("Content-Length");
  if (!text) return std::nullopt;
  const auto value = platform::parseDecimal<std::int64_t>(platform::trim(*text));
  if (!value || *value < 0) return std::nullopt;
  return value;
}

std::string unexpectedStatus(int status, const std::string& url) {
  return "Server returned HTTP response code: " + std::to_string(status) +
         " for URL: " + platform::maskedUrl(url);
}

// The file a "file:" URL names, for telling a missing one from another failure.
std::optional<fs::path> localPathOf(const std::string& url) {
  try {
    const platform::Url parsed = platform::Url::parse(url);
    if (parsed.protocol != "file") return std::nullopt;
    return fs::path(parsed.path);
  } catch (const platform::MalformedUrlError&) {
    return std::nullopt;
  }
}

}  // namespace

void removeIfPresent(const fs::path& path) noexcept {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return;
  removeQuietly(path);
}

std::optional<std::int64_t> Downloader::Blocking::lastModifiedOf(const HttpConnection& connection) {
  const std::optional<std::string> text = connection.header("Last-Modified");
  if (!text) return std::nullopt;
  const time_t seconds = curl_getdate(text->c_str(), nullptr);
  if (seconds <= 0) return std::nullopt;
  return static_cast<std::int64_t>(seconds) * 1000;
}

Downloader::Outcome Downloader::Blocking::remote(
    const fs::path& file, const std::string& url, bool keepHeaderChecksums,
    const CredentialList& allCredentials, const std::function<bool()>& shouldStillDownload) const {
  const fs::path partial = paths::CachePath::temporaryFile(file);
  CacheLogger& logger = *d_.transfer().logger;
  logger.downloadingArtifact(url, d_.artifact());
  Watch watch = Watch::begin(file);
  const auto waitingCheck = [&] {
    return checkDownload(file, url, allCredentials, partial, watch);
  };
  Outcome result;
  try {
    result = downloading(
        url, file, d_.retry(),
        [&] {
          return CacheLocks::withLockOr(
              d_.transfer().location, file,
              [&]() -> Outcome {
                if (!shouldStillDownload()) return Outcome(std::monostate());
                return doDownload(file, url, keepHeaderChecksums, allCredentials, partial);
              },
              waitingCheck, d_.retry());
        },
        waitingCheck);
  } catch (...) {
    logger.downloadedArtifact(url, false);
    throw;
  }
  logger.downloadedArtifact(url, result.has_value());
  return result;
}

Downloader::Outcome Downloader::Blocking::doDownload(const fs::path& file, const std::string& url,
                                                     bool keepHeaderChecksums,
                                                     const CredentialList& allCredentials,
                                                     const fs::path& partial) const {
  const std::int64_t alreadyDownloaded = lengthOf(partial);
  std::optional<util::Authentication> authentication = d_.artifact().authentication();
  if (authentication && authentication->userOnly() && authentication->userOpt()) {
    const std::string& user = *authentication->userOpt();
    for (const credentials::DirectCredentials& entry : allCredentials) {
      if (entry.matches(url, user)) {
        authentication = entry.authentication();
        break;
      }
    }
  }
  CredentialList autoCredentials;
  for (const auto& entry : allCredentials) {
    if (entry.matchHost()) autoCredentials.push_back(entry);
  }
  if (const auto local = localPathOf(url); local && !fs::exists(*local)) {
    throw platform::IoError(local->string() + " (No such file or directory)", ENOENT);
  }
  PartialConnection opened;
  try {
    opened = ConnectionBuilder::apply(url)
                 .withAuthentication(authentication)
                 .withAlreadyDownloaded(alreadyDownloaded)
                 .withFollowHttpToHttpsRedirections(d_.transfer().followHttpToHttpsRedirections)
                 .withFollowHttpsToHttpRedirections(d_.transfer().followHttpsToHttpRedirections)
                 .withAutoCredentials(std::move(autoCredentials))
                 .withExtraCaFileOpt(d_.transfer().sslSocketFactoryOpt)
                 .withMethod("GET")
                 .withMaxRedirectionsOpt(d_.transfer().maxRedirections)
                 .withUrlCheck(d_.urlCheck())
                 .connectionMaybePartial();
  } catch (const RefusedUrlError& refused) {
    // The check's reason is the whole message: it already names the refused URL.
    return std::unexpected(std::make_shared<const ArtifactError::DownloadError>(refused.what()));
  }
  HttpConnection& connection = *opened.connection;
  const bool partialAnswer = opened.partial;
  CacheLogger& logger = *d_.transfer().logger;

  if (connection.isHttp()) {
    const int status = connection.status();
    if (status == 404) {
      return std::unexpected(std::make_shared<const ArtifactError::NotFound>(url, true));
    }
    if (status == 403) {
      return std::unexpected(std::make_shared<const ArtifactError::Forbidden>(url));
    }
    if (status == 401) {
      return std::unexpected(
          std::make_shared<const ArtifactError::Unauthorized>(url, connectionRealm(connection)));
    }
    if (status / 100 == 5) {
      return std::unexpected(
          std::make_shared<const ArtifactError::RetryableServerError>(url, status));
    }
    // Content comes only from a whole answer, or from the remainder asked for.
    if (status != 200 && !(status == 206 && partialAnswer)) {
      if (status == 410) throw platform::IoError(platform::maskedUrl(url), ENOENT);
      throw platform::IoError(unexpectedStatus(status, url), EIO);
    }
  }

  const std::optional<std::int64_t> length = announcedLength(connection);
  if (length) {
    logger.downloadLength(url, partialAnswer ? *length + alreadyDownloaded : *length,
                          alreadyDownloaded, false);
  }
  std::vector<std::pair<std::string, std::string>> headerChecksums;
  if (connection.isHttp() && keepHeaderChecksums) {
    for (const std::string& kind : checksumHeader()) {
      // A value that holds no checksum would shadow the checksum file on every check.
      if (auto value = connection.header("X-Checksum-" + kind);
          value && CacheChecksum::parseRawChecksum(*value)) {
        headerChecksums.emplace_back(kind, std::move(*value));
      }
    }
  }
  const std::optional<std::int64_t> lastModified = lastModifiedOf(connection);

  BodyStream body(connection);
  std::unique_ptr<platform::InputStream> gzip;
  const bool gzipCoded = connection.header("Content-Encoding") == "gzip";
  if (gzipCoded && partialAnswer) {
    // A slice of a gzip stream cannot be inflated on its own, and what the partial file
    // holds may not be a prefix of the stream: start over from nothing.
    removeQuietly(partial);
    throw CutBodyError("the remainder of " + platform::maskedUrl(url) +
                           " came gzip-coded; it is asked for whole again",
                       EIO);
  }
  if (gzipCoded) {
    gzip = std::make_unique<BoundedGzipStream>(std::make_unique<Borrowed>(body), body, url);
  }
  platform::InputStream& content = gzip ? *gzip : static_cast<platform::InputStream&>(body);
  const fs::path written = gzipCoded ? inflatingFile(partial) : partial;
  const std::optional<std::int64_t>& bound = d_.transfer().maxBodyBytes;
  // Refused before a byte is written. A coded body's length says nothing sure of what it
  // inflates to: the bytes written are bounded instead.
  if (bound && length && !gzipCoded &&
      (partialAnswer ? *length + alreadyDownloaded : *length) > *bound) {
    removeQuietly(partial);
    throw BodyTooLargeError(url, *bound);
  }

  // The digests the cache checks the artifact's own file with are computed while its
  // bytes arrive (a resumed file's first part read once), so its check needs no second
  // pass over the file.
  std::vector<std::string> digestTypes;
  std::vector<platform::MessageDigest> digests;
  if (keepHeaderChecksums) {
    for (const std::string& type : d_.actualChecksums()) {
      try {
        digests.emplace_back(type);
        digestTypes.push_back(type);
      } catch (const platform::NoSuchAlgorithmError&) {
        // Validation reports it.
      }
    }
    if (partialAnswer && !gzipCoded && !feedPrefix(partial, alreadyDownloaded, digests)) {
      digests.clear();
      digestTypes.clear();
    }
  }

  platform::UniqueFd out = paths::StructureLock::withStructureLock(d_.transfer().location, [&] {
    paths::Util::createDirectories(partial.parent_path());
    // The answer is whole: an older partial file has nothing to give any more.
    if (gzipCoded) removeQuietly(partial);
    return openForWriting(written, partialAnswer);
  });
  try {
    FdSink fileSink(out.get(), written);
    BoundedSink boundedSink(fileSink, partialAnswer ? alreadyDownloaded : 0, bound, url);
    DigestingSink sink(boundedSink, digests);
    readFullyTo(content, sink, logger, url, partialAnswer ? alreadyDownloaded : 0,
                d_.transfer().bufferSize);
    if (out.close() != 0) throw platform::IoError::fromErrno("cannot write " + written.string());
    // A body cut short without the client noticing must never look complete.
    if (length && body.received() < *length) {
      throw CutBodyError("the body of " + platform::maskedUrl(url) + " ended after " +
                             std::to_string(body.received()) + " of " + std::to_string(*length) +
                             " bytes",
                         EIO);
    }
  } catch (const BodyTooLargeError&) {
    // Nothing of a refused body is kept, not even for a later attempt to resume.
    removeQuietly(written);
    removeQuietly(partial);
    throw;
  } catch (...) {
    // Inflated bytes are never resumed.
    if (gzipCoded) removeQuietly(written);
    throw;
  }
  connection.close();

  clearAuxiliaryFiles(file);
  try {
    // Complete before the content they describe is in place, so that no target is ever
    // seen without them.
    for (const auto& [kind, value] : headerChecksums) {
      writeHeaderChecksum(file, kind, value, lastModified);
    }
    paths::StructureLock::withStructureLock(d_.transfer().location, [&] {
      paths::Util::createDirectories(file.parent_path());
      moveInto(written, file);
    });
  } catch (...) {
    // No value may stay beside an older content.
    clearAuxiliaryFiles(file);
    if (gzipCoded) removeQuietly(written);
    throw;
  }
  if (!gzipCoded) removeIfPresent(inflatingFile(partial));
  if (lastModified) setModified(file, *lastModified);
  for (std::size_t i = 0; i < digests.size(); ++i) {
    FileDigest::keep(d_.transfer().location, digestTypes[i], file, digests[i].finish());
  }
  doTouchCheckFile(file, url, true);
  return Outcome(std::monostate());
}

void Downloader::readFullyTo(platform::InputStream& in, platform::OutputStream& out,
                             CacheLogger& logger, const std::string& url,
                             std::int64_t alreadyDownloaded, std::int32_t bufferSize) {
  const std::span<std::byte> buffer =
      copyBuffer(static_cast<std::size_t>(std::max<std::int32_t>(bufferSize, 1)));
  std::int64_t count = alreadyDownloaded;
  while (true) {
    const std::size_t n = in.read(buffer);
    if (n == 0) break;
    out.write(buffer.first(n));
    count += static_cast<std::int64_t>(n);
    logger.downloadProgress(url, count);
  }
}

}  // namespace darezeva::cache::internal
