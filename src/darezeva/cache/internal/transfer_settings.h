// The settings every transfer of the download engine reads: one record that the file
// cache holds among its fields and hands to each downloader it starts, so that the engine
// never needs the file cache itself.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/cache/cache_logger.h"
#include "darezeva/cache/connection_builder.h"
#include "darezeva/cache/duration.h"
#include "platform/executor.h"
#include "platform/io_error.h"
#include "platform/url.h"

namespace darezeva::cache::internal {

// A plain value; the logger, the pool and the URL check are shared, not copied.
struct TransferSettings {
  // The cache root: every cached file lives below it.
  std::filesystem::path location;
  std::shared_ptr<CacheLogger> logger = CacheLogger::nop();
  // Where blocking file and network work runs.
  std::shared_ptr<platform::Executor> pool;
  // How long a cached changing file stays valid; absent: checked every time.
  std::optional<Duration> ttl = std::nullopt;
  // Whether "file:" URLs are copied into the cache rather than used in place.
  bool localArtifactsShouldBeCached = false;
  bool followHttpToHttpsRedirections = true;
  bool followHttpsToHttpRedirections = false;
  std::optional<std::int32_t> maxRedirections = std::nullopt;
  // Carried only: TLS set-ups are not repeated.
  std::int32_t sslRetry = 0;
  // A PEM file of authorities trusted on top of the system's.
  std::optional<std::string> sslSocketFactoryOpt = std::nullopt;
  // Carried only: host names are always verified.
  std::optional<std::string> hostnameVerifierOpt = std::nullopt;
  // The size of each read of a body.
  std::int32_t bufferSize = 1024 * 1024;
  // Carried only: no protocol plug-ins exist.
  std::vector<std::string> classLoaders = {};
  // Asked before every request, redirection targets included; none: every URL passes.
  std::shared_ptr<const UrlCheck> urlCheck = nullptr;
  // The most bytes one body may have; a larger one is refused (BodyTooLargeError) before
  // its file is kept. Absent: no bound.
  std::optional<std::int64_t> maxBodyBytes = std::nullopt;

  friend bool operator==(const TransferSettings&, const TransferSettings&) = default;
};

// A body beyond TransferSettings::maxBodyBytes: refused as soon as its announced length or
// the bytes written pass the bound, with nothing of it left on disk. Never retried.
class BodyTooLargeError final : public platform::IoError {
 public:
  // "the body of <url, password masked> holds more than <bound> bytes" (EFBIG).
  BodyTooLargeError(const std::string& url, std::int64_t bound)
      : platform::IoError("the body of " + platform::maskedUrl(url) + " holds more than " +
                              std::to_string(bound) + " bytes",
                          EFBIG),
        bound_(bound) {}
  // The bound that was passed.
  std::int64_t bound() const noexcept { return bound_; }

 private:
  std::int64_t bound_;
};

}  // namespace darezeva::cache::internal
