#include "darezeva/cache/internal/downloader.h"

#include <sstream>

#include "darezeva/cache/cache_defaults.h"
#include "darezeva/cache/internal/downloader_blocking.h"
#include "darezeva/paths/cache_path.h"
#include "platform/hashing.h"
#include "platform/lazy.h"
#include "platform/printing.h"
#include "platform/system_properties.h"
#include "platform/unicode.h"

namespace darezeva::cache::internal {

namespace fs = std::filesystem;

struct Downloader::Rep {
  util::Artifact artifact;
  CachePolicy cachePolicy;
  fs::path location;
  std::vector<std::string> actualChecksums;
  util::Task<CredentialList> allCredentials;
  std::shared_ptr<CacheLogger> logger;
  std::shared_ptr<platform::Executor> pool;
  std::optional<Duration> ttl;
  bool localArtifactsShouldBeCached;
  bool followHttpToHttps;
  bool followHttpsToHttp;
  std::optional<std::int32_t> maxRedirections;
  std::int32_t sslRetry;
  std::optional<std::string> sslSocketFactoryOpt;
  std::optional<std::string> hostnameVerifierOpt;
  std::int32_t bufferSize;
  std::vector<std::string> classLoaders;
  Clock clock;
  std::int32_t retryCount;
  std::chrono::nanoseconds retryBackoffInitialDelay;
  double retryBackoffMultiplier;
  const util::Sync* S;

  // Derived.
  Retry retry{0, {}, 0.0};
  bool cacheErrors = false;
  CachePolicy actualCachePolicy = CachePolicy::FetchMissing;
  platform::OnceValue<std::optional<fs::path>> referenceFile;
  // Asked before every request of a transfer or a check; carried outside the record's
  // printed fields.
  std::shared_ptr<const UrlCheck> urlCheck;
};

namespace {

CachePolicy effectivePolicy(CachePolicy given, const util::Artifact& artifact) {
  const CachePolicy policy = given.acceptChanging();
  if (policy == CachePolicy::UpdateChanging && !artifact.changing()) {
    return CachePolicy::FetchMissing;
  }
  if ((policy == CachePolicy::LocalUpdateChanging || policy == CachePolicy::LocalOnlyIfValid) &&
      !artifact.changing() && !artifact.extra().contains("check")) {
    return CachePolicy::LocalOnly;
  }
  return policy;
}

std::string printedDuration(std::chrono::nanoseconds delay) {
  return Duration::finite(delay).toString();
}

template <class T>
std::string printedOption(const std::optional<T>& value) {
  return value ? "Some(" + platform::printed(*value) + ")" : std::string("None");
}

std::string printedList(const std::vector<std::string>& values) {
  std::string out = "List(";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "" : ", ") + values[i];
  return out + ")";
}

std::int32_t identityHash(const void* pointer) {
  return static_cast<std::int32_t>(std::hash<const void*>{}(pointer));
}

std::int32_t textsHash(const std::vector<std::string>& texts) {
  return platform::murmur3::seqHash(
      texts, [](const std::string& text) { return platform::textHash(text); });
}

}  // namespace

Downloader Downloader::make(Rep rep) {
  rep.retry = Retry(rep.retryCount, rep.retryBackoffInitialDelay, rep.retryBackoffMultiplier);
  rep.cacheErrors = rep.artifact.changing() || rep.artifact.extra().contains("cache-errors");
  rep.actualCachePolicy = effectivePolicy(rep.cachePolicy, rep.artifact);
  return Downloader(std::make_shared<const Rep>(std::move(rep)));
}

Downloader Downloader::apply(util::Artifact artifact, CachePolicy cachePolicy, fs::path location,
                             std::vector<std::string> actualChecksums,
                             util::Task<CredentialList> allCredentials,
                             std::shared_ptr<CacheLogger> logger,
                             std::shared_ptr<platform::Executor> pool, std::optional<Duration> ttl,
                             bool localArtifactsShouldBeCached, bool followHttpToHttpsRedirections,
                             bool followHttpsToHttpRedirections,
                             std::optional<std::int32_t> maxRedirections, std::int32_t sslRetry,
                             std::optional<std::string> sslSocketFactoryOpt,
                             std::optional<std::string> hostnameVerifierOpt,
                             std::int32_t bufferSize, std::vector<std::string> classLoaders,
                             std::function<std::int64_t()> clock, const util::Sync& S) {
  return make(Rep{std::move(artifact),
                  cachePolicy,
                  std::move(location),
                  std::move(actualChecksums),
                  std::move(allCredentials),
                  logger ? std::move(logger) : CacheLogger::nop(),
                  std::move(pool),
                  std::move(ttl),
                  localArtifactsShouldBeCached,
                  followHttpToHttpsRedirections,
                  followHttpsToHttpRedirections,
                  maxRedirections,
                  sslRetry,
                  std::move(sslSocketFactoryOpt),
                  std::move(hostnameVerifierOpt),
                  bufferSize,
                  std::move(classLoaders),
                  Clock(std::move(clock)),
                  CacheDefaults::retryCount(),
                  CacheDefaults::retryBackoffInitialDelay(),
                  CacheDefaults::retryBackoffMultiplier(),
                  &S,
                  Retry(0, {}, 0.0),
                  false,
                  CachePolicy::FetchMissing,
                  {},
                  nullptr});
}

Downloader Downloader::withRetry(std::int32_t retryCount,
                                 std::chrono::nanoseconds retryBackoffInitialDelay,
                                 double retryBackoffMultiplier) const {
  Rep copy = copyOf(*rep_);
  copy.retryCount = retryCount;
  copy.retryBackoffInitialDelay = retryBackoffInitialDelay;
  copy.retryBackoffMultiplier = retryBackoffMultiplier;
  return make(std::move(copy));
}

Downloader Downloader::withUrlCheck(std::shared_ptr<const UrlCheck> check) const {
  Rep copy = copyOf(*rep_);
  copy.urlCheck = std::move(check);
  return make(std::move(copy));
}

Downloader::Rep Downloader::copyOf(const Rep& r) {
  return Rep{r.artifact,
             r.cachePolicy,
             r.location,
             r.actualChecksums,
             r.allCredentials,
             r.logger,
             r.pool,
             r.ttl,
             r.localArtifactsShouldBeCached,
             r.followHttpToHttps,
             r.followHttpsToHttp,
             r.maxRedirections,
             r.sslRetry,
             r.sslSocketFactoryOpt,
             r.hostnameVerifierOpt,
             r.bufferSize,
             r.classLoaders,
             r.clock,
             r.retryCount,
             r.retryBackoffInitialDelay,
             r.retryBackoffMultiplier,
             r.S,
             r.retry,
             false,
             CachePolicy::FetchMissing,
             {},
             r.urlCheck};
}

const util::Artifact& Downloader::artifact() const noexcept { return rep_->artifact; }
const std::shared_ptr<const UrlCheck>& Downloader::urlCheck() const noexcept {
  return rep_->urlCheck;
}
CachePolicy Downloader::cachePolicy() const noexcept { return rep_->cachePolicy; }
const fs::path& Downloader::location() const noexcept { return rep_->location; }
const std::vector<std::string>& Downloader::actualChecksums() const noexcept {
  return rep_->actualChecksums;
}
const util::Task<Downloader::CredentialList>& Downloader::allCredentials() const noexcept {
  return rep_->allCredentials;
}
const std::shared_ptr<CacheLogger>& Downloader::logger() const noexcept { return rep_->logger; }
const std::shared_ptr<platform::Executor>& Downloader::pool() const noexcept { return rep_->pool; }
const std::optional<Duration>& Downloader::ttl() const noexcept { return rep_->ttl; }
bool Downloader::localArtifactsShouldBeCached() const noexcept {
  return rep_->localArtifactsShouldBeCached;
}
bool Downloader::followHttpToHttpsRedirections() const noexcept { return rep_->followHttpToHttps; }
bool Downloader::followHttpsToHttpRedirections() const noexcept { return rep_->followHttpsToHttp; }
const std::optional<std::int32_t>& Downloader::maxRedirections() const noexcept {
  return rep_->maxRedirections;
}
std::int32_t Downloader::sslRetry() const noexcept { return rep_->sslRetry; }
const std::optional<std::string>& Downloader::sslSocketFactoryOpt() const noexcept {
  return rep_->sslSocketFactoryOpt;
}
const std::optional<std::string>& Downloader::hostnameVerifierOpt() const noexcept {
  return rep_->hostnameVerifierOpt;
}
std::int32_t Downloader::bufferSize() const noexcept { return rep_->bufferSize; }
const std::vector<std::string>& Downloader::classLoaders() const noexcept {
  return rep_->classLoaders;
}
const Downloader::Clock& Downloader::clock() const noexcept { return rep_->clock; }
std::int32_t Downloader::retryCount() const noexcept { return rep_->retryCount; }
std::chrono::nanoseconds Downloader::retryBackoffInitialDelay() const noexcept {
  return rep_->retryBackoffInitialDelay;
}
double Downloader::retryBackoffMultiplier() const noexcept { return rep_->retryBackoffMultiplier; }
const util::Sync& Downloader::S() const noexcept { return *rep_->S; }
const Retry& Downloader::retry() const noexcept { return rep_->retry; }
bool Downloader::cacheErrors() const noexcept { return rep_->cacheErrors; }
CachePolicy Downloader::actualCachePolicy() const noexcept { return rep_->actualCachePolicy; }

fs::path Downloader::localFile(const std::string& url,
                               const std::optional<std::string>& user) const {
  return paths::CachePath::localFile(url, location(), user, localArtifactsShouldBeCached());
}

Downloader::Blocking Downloader::blocking() const { return Blocking(*this); }

const std::optional<fs::path>& Downloader::referenceFileOpt() const {
  return rep_->referenceFile.get([this]() -> std::optional<fs::path> {
    const auto found = artifact().extra().find("metadata");
    if (found == artifact().extra().end()) return std::nullopt;
    const util::Artifact& metadata = found->second;
    const auto& authentication = metadata.authentication();
    return localFile(metadata.url(), authentication ? authentication->userOpt() : std::nullopt);
  });
}

bool Downloader::throwExceptions() {
  static const bool value = [] {
    const std::optional<std::string> text =
        platform::SystemProperties::global().get("darezeva.cache.throw-exceptions");
    return text && platform::toLowerCase(*text) == "true";
  }();
  return value;
}

const std::vector<std::string>& Downloader::checksumHeader() {
  static const std::vector<std::string> kinds = {"MD5", "SHA1", "SHA256"};
  return kinds;
}

bool operator==(const Downloader& a, const Downloader& b) noexcept {
  if (a.rep_ == b.rep_) return true;
  const Downloader::Rep& x = *a.rep_;
  const Downloader::Rep& y = *b.rep_;
  return x.artifact == y.artifact && x.cachePolicy == y.cachePolicy && x.location == y.location &&
         x.actualChecksums == y.actualChecksums && x.allCredentials == y.allCredentials &&
         x.logger == y.logger && x.pool == y.pool && x.ttl == y.ttl &&
         x.localArtifactsShouldBeCached == y.localArtifactsShouldBeCached &&
         x.followHttpToHttps == y.followHttpToHttps && x.followHttpsToHttp == y.followHttpsToHttp &&
         x.maxRedirections == y.maxRedirections && x.sslRetry == y.sslRetry &&
         x.sslSocketFactoryOpt == y.sslSocketFactoryOpt &&
         x.hostnameVerifierOpt == y.hostnameVerifierOpt && x.bufferSize == y.bufferSize &&
         x.classLoaders == y.classLoaders && x.clock == y.clock && x.retryCount == y.retryCount &&
         x.retryBackoffInitialDelay == y.retryBackoffInitialDelay &&
         x.retryBackoffMultiplier == y.retryBackoffMultiplier && x.S == y.S &&
         x.urlCheck == y.urlCheck;
}

std::int32_t Downloader::hashCode() const noexcept {
  namespace m3 = platform::murmur3;
  const Rep& r = *rep_;
  const auto optionalInt = [](const std::optional<std::int32_t>& value) {
    return value ? m3::someHash(*value) : platform::noneHash();
  };
  return platform::RecordHash("Downloader")
      .add(r.artifact.hashCode())
      .add(r.cachePolicy.hashCode())
      .addText(r.location.string())
      .add(textsHash(r.actualChecksums))
      .add(r.allCredentials.hashCode())
      .add(identityHash(r.logger.get()))
      .add(identityHash(r.pool.get()))
      .add(r.ttl ? m3::someHash(platform::textHash(r.ttl->toString())) : platform::noneHash())
      .addBool(r.localArtifactsShouldBeCached)
      .addBool(r.followHttpToHttps)
      .addBool(r.followHttpsToHttp)
      .add(optionalInt(r.maxRedirections))
      .add(r.sslRetry)
      .add(m3::optionalTextHash(r.sslSocketFactoryOpt))
      .add(m3::optionalTextHash(r.hostnameVerifierOpt))
      .add(r.bufferSize)
      .add(textsHash(r.classLoaders))
      .addText(r.clock.toString())
      .add(r.retryCount)
      .add(static_cast<std::int32_t>(r.retryBackoffInitialDelay.count()))
      .add(static_cast<std::int32_t>(std::hash<double>{}(r.retryBackoffMultiplier)))
      .add(identityHash(r.S))
      .result();
}

std::string Downloader::toString() const {
  const Rep& r = *rep_;
  std::ostringstream multiplier;
  multiplier << r.retryBackoffMultiplier;
  std::string factor = multiplier.str();
  if (factor.find_first_of(".eE") == std::string::npos) factor += ".0";
  platform::RecordPrinter out("Downloader");
  out.field(r.artifact.toString())
      .field(r.cachePolicy.toString())
      .field(r.location.string())
      .field(printedList(r.actualChecksums))
      .field(r.allCredentials.toString())
      .field(std::string("<logger>"))
      .field(std::string("<pool>"))
      .field(r.ttl ? "Some(" + r.ttl->toString() + ")" : std::string("None"))
      .field(r.localArtifactsShouldBeCached)
      .field(r.followHttpToHttps)
      .field(r.followHttpsToHttp)
      .field(printedOption(r.maxRedirections))
      .field(r.sslRetry)
      .field(printedOption(r.sslSocketFactoryOpt))
      .field(printedOption(r.hostnameVerifierOpt))
      .field(r.bufferSize)
      .field(printedList(r.classLoaders))
      .field(r.clock.toString())
      .field(r.retryCount)
      .field(printedDuration(r.retryBackoffInitialDelay))
      .field(factor)
      .field(std::string("<sync>"));
  return std::move(out).str();
}

std::ostream& operator<<(std::ostream& out, const Downloader& downloader) {
  return out << downloader.toString();
}

}  // namespace darezeva::cache::internal
