#include "darezeva/cache/file_cache.h"

#include <bit>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "darezeva/cache/cache_checksum.h"
#include "darezeva/cache/cache_defaults.h"
#include "darezeva/credentials/file_credentials.h"
#include "darezeva/paths/cache_path.h"
#include "platform/decimal_text.h"
#include "platform/duration_text.h"
#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/text_file.h"
#include "platform/unicode.h"

namespace darezeva::cache {

namespace fs = std::filesystem;

namespace {

using CredentialsOnce = platform::OnceValue<std::vector<credentials::DirectCredentials>>;

constexpr std::int32_t kDefaultBufferSize = 1024 * 1024;

bool sameSource(const std::shared_ptr<const credentials::Credentials>& a,
                const std::shared_ptr<const credentials::Credentials>& b) noexcept {
  if (a == b) return true;
  if (!a || !b) return false;
  using credentials::DirectCredentials;
  using credentials::FileCredentials;
  if (const auto* da = dynamic_cast<const DirectCredentials*>(a.get())) {
    const auto* db = dynamic_cast<const DirectCredentials*>(b.get());
    return db != nullptr && *da == *db;
  }
  if (const auto* fa = dynamic_cast<const FileCredentials*>(a.get())) {
    const auto* fb = dynamic_cast<const FileCredentials*>(b.get());
    return fb != nullptr && *fa == *fb;
  }
  return false;
}

std::int32_t sourceHash(const std::shared_ptr<const credentials::Credentials>& source) noexcept {
  if (const auto* d = dynamic_cast<const credentials::DirectCredentials*>(source.get())) {
    return d->hashCode();
  }
  if (const auto* f = dynamic_cast<const credentials::FileCredentials*>(source.get())) {
    return f->hashCode();
  }
  return static_cast<std::int32_t>(std::hash<const void*>{}(source.get()));
}

// Direct credentials print with their password masked, file sources as their path.
std::string printedSource(const std::shared_ptr<const credentials::Credentials>& source) {
  if (const auto* d = dynamic_cast<const credentials::DirectCredentials*>(source.get())) {
    return d->toString();
  }
  if (const auto* f = dynamic_cast<const credentials::FileCredentials*>(source.get())) {
    return f->toString();
  }
  return "<credentials>";
}

std::int32_t identityHash(const void* p) noexcept {
  return static_cast<std::int32_t>(std::hash<const void*>{}(p));
}

std::int32_t optionalIntHash(const std::optional<std::int32_t>& value) noexcept {
  return value ? platform::murmur3::someHash(*value) : platform::noneHash();
}

}  // namespace

FileCache::FileCache(fs::path location, std::vector<CachePolicy> cachePolicies,
                     std::vector<std::optional<std::string>> checksums,
                     CredentialSources credentials, std::shared_ptr<CacheLogger> logger,
                     std::shared_ptr<platform::Executor> pool, std::optional<Duration> ttl,
                     bool localArtifactsShouldBeCached, bool followHttpToHttpsRedirections,
                     bool followHttpsToHttpRedirections,
                     std::optional<std::int32_t> maxRedirections, std::int32_t sslRetry,
                     std::optional<SslSocketFactory> sslSocketFactoryOpt,
                     std::optional<HostnameVerifier> hostnameVerifierOpt, std::int32_t retry,
                     std::int32_t bufferSize, ClassLoaders classLoaders, ZonedClock clock,
                     std::chrono::nanoseconds retryBackoffInitialDelay,
                     double retryBackoffMultiplier, const util::Sync& S)
    : rep_(std::make_shared<const Rep>(
          Rep{std::move(location),
              std::move(cachePolicies),
              checksums,
              std::move(credentials),
              std::move(logger),
              std::move(pool),
              std::move(ttl),
              localArtifactsShouldBeCached,
              followHttpToHttpsRedirections,
              followHttpsToHttpRedirections,
              maxRedirections,
              sslRetry,
              std::move(sslSocketFactoryOpt),
              std::move(hostnameVerifierOpt),
              retry,
              bufferSize,
              std::move(classLoaders),
              std::move(clock),
              retryBackoffInitialDelay,
              retryBackoffMultiplier,
              &S,
              internal::Retry(retry, retryBackoffInitialDelay, retryBackoffMultiplier),
              CacheChecksum::actualChecksums(checksums),
              nullptr,
              CacheDefaults::maxTextBytes(),
              std::make_shared<const CredentialsOnce>()})) {}

FileCache FileCache::apply() { return apply(CacheDefaults::location()); }

FileCache FileCache::apply(fs::path location) {
  const std::int32_t retryCount = CacheDefaults::retryCount();
  return FileCache(std::move(location), CacheDefaults::cachePolicies(), CacheDefaults::checksums(),
                   CacheDefaults::credentials(), CacheLogger::nop(), CacheDefaults::pool(),
                   CacheDefaults::ttl(), false, true, false, CacheDefaults::maxRedirections(),
                   retryCount, std::nullopt, std::nullopt, retryCount, kDefaultBufferSize, {},
                   ZonedClock::systemDefaultZone(), CacheDefaults::retryBackoffInitialDelay(),
                   CacheDefaults::retryBackoffMultiplier());
}

namespace {

// The fields of a record, to be changed one at a time and built again.
struct Fields {
  fs::path location;
  std::vector<CachePolicy> cachePolicies;
  std::vector<std::optional<std::string>> checksums;
  FileCache::CredentialSources credentials;
  std::shared_ptr<CacheLogger> logger;
  std::shared_ptr<platform::Executor> pool;
  std::optional<Duration> ttl;
  bool localArtifactsShouldBeCached;
  bool followHttpToHttps;
  bool followHttpsToHttp;
  std::optional<std::int32_t> maxRedirections;
  std::int32_t sslRetry;
  std::optional<FileCache::SslSocketFactory> sslSocketFactoryOpt;
  std::optional<FileCache::HostnameVerifier> hostnameVerifierOpt;
  std::int32_t retry;
  std::int32_t bufferSize;
  FileCache::ClassLoaders classLoaders;
  ZonedClock clock;
  std::chrono::nanoseconds retryBackoffInitialDelay;
  double retryBackoffMultiplier;
  const util::Sync* S;
  std::shared_ptr<const UrlCheck> urlCheck;
  std::int64_t maxTextBytes;

  static Fields of(const FileCache& c) {
    return Fields{c.location(),
                  c.cachePolicies(),
                  c.checksums(),
                  c.credentials(),
                  c.logger(),
                  c.pool(),
                  c.ttl(),
                  c.localArtifactsShouldBeCached(),
                  c.followHttpToHttpsRedirections(),
                  c.followHttpsToHttpRedirections(),
                  c.maxRedirections(),
                  c.sslRetry(),
                  c.sslSocketFactoryOpt(),
                  c.hostnameVerifierOpt(),
                  c.retry(),
                  c.bufferSize(),
                  c.classLoaders(),
                  c.clock(),
                  c.retryBackoffInitialDelay(),
                  c.retryBackoffMultiplier(),
                  &c.S(),
                  c.urlCheck(),
                  c.maxTextBytes()};
  }
  FileCache build() && {
    return FileCache(std::move(location), std::move(cachePolicies), std::move(checksums),
                     std::move(credentials), std::move(logger), std::move(pool), std::move(ttl),
                     localArtifactsShouldBeCached, followHttpToHttps, followHttpsToHttp,
                     maxRedirections, sslRetry, std::move(sslSocketFactoryOpt),
                     std::move(hostnameVerifierOpt), retry, bufferSize, std::move(classLoaders),
                     std::move(clock), retryBackoffInitialDelay, retryBackoffMultiplier, *S)
        .withUrlCheck(std::move(urlCheck))
        .withMaxTextBytes(maxTextBytes);
  }
};

template <class Change>
FileCache changed(const FileCache& cache, Change&& change) {
  Fields fields = Fields::of(cache);
  change(fields);
  return std::move(fields).build();
}

}  // namespace

FileCache FileCache::withLogger(std::shared_ptr<CacheLogger> logger) const {
  return changed(*this, [&](Fields& f) { f.logger = std::move(logger); });
}
FileCache FileCache::withCredentials(CredentialSources credentials) const {
  return changed(*this, [&](Fields& f) { f.credentials = std::move(credentials); });
}
FileCache FileCache::withLocation(fs::path location) const {
  return changed(*this, [&](Fields& f) { f.location = std::move(location); });
}
FileCache FileCache::withCachePolicies(std::vector<CachePolicy> cachePolicies) const {
  return changed(*this, [&](Fields& f) { f.cachePolicies = std::move(cachePolicies); });
}
FileCache FileCache::withChecksums(std::vector<std::optional<std::string>> checksums) const {
  return changed(*this, [&](Fields& f) { f.checksums = std::move(checksums); });
}
FileCache FileCache::withPool(std::shared_ptr<platform::Executor> pool) const {
  return changed(*this, [&](Fields& f) { f.pool = std::move(pool); });
}
FileCache FileCache::withTtl(std::optional<Duration> ttl) const {
  return changed(*this, [&](Fields& f) { f.ttl = std::move(ttl); });
}
FileCache FileCache::withLocalArtifactsShouldBeCached(bool cached) const {
  return changed(*this, [&](Fields& f) { f.localArtifactsShouldBeCached = cached; });
}
FileCache FileCache::withRetry(std::int32_t retry) const {
  return changed(*this, [&](Fields& f) { f.retry = retry; });
}
FileCache FileCache::withRetryBackoffInitialDelay(std::chrono::nanoseconds delay) const {
  return changed(*this, [&](Fields& f) { f.retryBackoffInitialDelay = delay; });
}
FileCache FileCache::withClock(ZonedClock clock) const {
  return changed(*this, [&](Fields& f) { f.clock = std::move(clock); });
}
FileCache FileCache::withUrlCheck(std::shared_ptr<const UrlCheck> check) const {
  // The credential sources stay the same, so the copy may share their memo.
  auto rep = std::make_shared<Rep>(*rep_);
  rep->urlCheck_ = std::move(check);
  FileCache copy = *this;
  copy.rep_ = std::move(rep);
  return copy;
}

FileCache FileCache::withMaxTextBytes(std::int64_t bytes) const {
  if (bytes < 1) throw std::invalid_argument("a text bound must be above 0");
  // The credential sources stay the same, so the copy may share their memo.
  auto rep = std::make_shared<Rep>(*rep_);
  rep->maxTextBytes_ = bytes;
  FileCache copy = *this;
  copy.rep_ = std::move(rep);
  return copy;
}

const std::vector<credentials::DirectCredentials>& FileCache::allCredentials0() const {
  return rep_->allCredentials_->get([this] {
    std::vector<credentials::DirectCredentials> all;
    for (const auto& source : rep_->credentials_) {
      std::vector<credentials::DirectCredentials> expanded = source->get();
      all.insert(all.end(), std::make_move_iterator(expanded.begin()),
                 std::make_move_iterator(expanded.end()));
    }
    return all;
  });
}

const std::shared_ptr<platform::Executor>& FileCache::ec() const { return rep_->pool_; }

std::string FileCache::readAllBytes(const fs::path& path) const {
  // The one retried failure, access denied on Windows, does not occur here.
  return rep_->retryPolicy_.retry(internal::Retry::catching<>(),
                                  [&path] { return platform::readFileBytes(path); }, {});
}

std::optional<std::string> FileCache::readTextBytes(const fs::path& path) const {
  const auto bound = static_cast<std::size_t>(rep_->maxTextBytes_);
  return rep_->retryPolicy_.retry(
      internal::Retry::catching<>(),
      [&path, bound] { return platform::readFileBytesUpTo(path, bound); }, {});
}

std::optional<std::string> FileCache::userOf(const util::Artifact& artifact) {
  if (!artifact.authentication()) return std::nullopt;
  return artifact.authentication()->userOpt();
}

fs::path FileCache::localFileOf(const util::Artifact& artifact) const {
  return localFile0(artifact.url(), rep_->location_, userOf(artifact),
                    rep_->localArtifactsShouldBeCached_);
}

bool operator==(const FileCache& a, const FileCache& b) noexcept {
  if (a.rep_->location_.native() != b.rep_->location_.native() ||
      a.rep_->cachePolicies_ != b.rep_->cachePolicies_ ||
      a.rep_->checksums_ != b.rep_->checksums_ ||
      a.rep_->credentials_.size() != b.rep_->credentials_.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.rep_->credentials_.size(); ++i) {
    if (!sameSource(a.rep_->credentials_[i], b.rep_->credentials_[i])) return false;
  }
  return a.rep_->logger_ == b.rep_->logger_ && a.rep_->pool_ == b.rep_->pool_ &&
         a.rep_->ttl_ == b.rep_->ttl_ &&
         a.rep_->localArtifactsShouldBeCached_ == b.rep_->localArtifactsShouldBeCached_ &&
         a.rep_->followHttpToHttps_ == b.rep_->followHttpToHttps_ &&
         a.rep_->followHttpsToHttp_ == b.rep_->followHttpsToHttp_ &&
         a.rep_->maxRedirections_ == b.rep_->maxRedirections_ &&
         a.rep_->sslRetry_ == b.rep_->sslRetry_ &&
         a.rep_->sslSocketFactoryOpt_ == b.rep_->sslSocketFactoryOpt_ &&
         a.rep_->hostnameVerifierOpt_ == b.rep_->hostnameVerifierOpt_ &&
         a.rep_->retry_ == b.rep_->retry_ && a.rep_->bufferSize_ == b.rep_->bufferSize_ &&
         a.rep_->classLoaders_ == b.rep_->classLoaders_ && a.rep_->clock_ == b.rep_->clock_ &&
         a.rep_->retryBackoffInitialDelay_ == b.rep_->retryBackoffInitialDelay_ &&
         a.rep_->retryBackoffMultiplier_ == b.rep_->retryBackoffMultiplier_ &&
         a.rep_->S_ == b.rep_->S_ && a.rep_->urlCheck_ == b.rep_->urlCheck_ &&
         a.rep_->maxTextBytes_ == b.rep_->maxTextBytes_;
}

std::int32_t FileCache::hashCode() const noexcept {
  using platform::textHash;
  namespace m = platform::murmur3;
  const auto textsHash = [](const auto& texts) {
    return m::seqHash(texts, [](const std::string& t) { return textHash(t); });
  };
  const std::int64_t delay = rep_->retryBackoffInitialDelay_.count();
  const auto bits = std::bit_cast<std::uint64_t>(rep_->retryBackoffMultiplier_);
  return m::namedProductHash(
      m::kProductSeed, productPrefix(),
      {textHash(rep_->location_.native()),
       m::seqHash(rep_->cachePolicies_, [](CachePolicy p) { return p.hashCode(); }),
       m::seqHash(rep_->checksums_, [](const auto& c) { return m::optionalTextHash(c); }),
       m::seqHash(rep_->credentials_, [](const auto& c) { return sourceHash(c); }),
       identityHash(rep_->logger_.get()),
       identityHash(rep_->pool_.get()),
       rep_->ttl_ ? m::someHash(textHash(rep_->ttl_->toString())) : platform::noneHash(),
       platform::hashBool(rep_->localArtifactsShouldBeCached_),
       platform::hashBool(rep_->followHttpToHttps_),
       platform::hashBool(rep_->followHttpsToHttp_),
       optionalIntHash(rep_->maxRedirections_),
       rep_->sslRetry_,
       m::optionalTextHash(rep_->sslSocketFactoryOpt_),
       m::optionalTextHash(rep_->hostnameVerifierOpt_),
       rep_->retry_,
       rep_->bufferSize_,
       textsHash(rep_->classLoaders_),
       rep_->clock_.hashCode(),
       static_cast<std::int32_t>(delay ^ (delay >> 32)),
       static_cast<std::int32_t>(bits ^ (bits >> 32)),
       identityHash(rep_->S_)});
}

std::string FileCache::toString() const {
  std::vector<std::string> sources;
  sources.reserve(rep_->credentials_.size());
  for (const auto& source : rep_->credentials_) sources.push_back(printedSource(source));
  std::string ttlText = "None";
  if (rep_->ttl_) ttlText = "Some(" + rep_->ttl_->toString() + ")";
  platform::RecordPrinter p(productPrefix());
  p.field(rep_->location_.string())
      .field(rep_->cachePolicies_)
      .field(rep_->checksums_)
      .field(sources)
      .field(std::string("<logger>"))
      .field(std::string("<pool>"))
      .field(ttlText)
      .field(rep_->localArtifactsShouldBeCached_)
      .field(rep_->followHttpToHttps_)
      .field(rep_->followHttpsToHttp_)
      .field(rep_->maxRedirections_)
      .field(rep_->sslRetry_)
      .field(rep_->sslSocketFactoryOpt_)
      .field(rep_->hostnameVerifierOpt_)
      .field(rep_->retry_)
      .field(rep_->bufferSize_)
      .field(rep_->classLoaders_)
      .field(rep_->clock_)
      .field(platform::printedDuration(rep_->retryBackoffInitialDelay_))
      .field(platform::shortestDecimal(rep_->retryBackoffMultiplier_))
      .field(std::string("<sync>"));
  return std::move(p).str();
}

platform::ProductElement FileCache::productElement(int n) const {
  return platform::productElementOf(
      n, rep_->location_, rep_->cachePolicies_, rep_->checksums_, rep_->credentials_, rep_->logger_,
      rep_->pool_, rep_->ttl_, rep_->localArtifactsShouldBeCached_, rep_->followHttpToHttps_,
      rep_->followHttpsToHttp_, rep_->maxRedirections_, rep_->sslRetry_, rep_->sslSocketFactoryOpt_,
      rep_->hostnameVerifierOpt_, rep_->retry_, rep_->bufferSize_, rep_->classLoaders_,
      rep_->clock_, rep_->retryBackoffInitialDelay_, rep_->retryBackoffMultiplier_, rep_->S_);
}

std::ostream& operator<<(std::ostream& out, const FileCache& cache) {
  return out << cache.toString();
}

const FileCache& Cache::default_() {
  static std::mutex lock;
  static const FileCache* instance = nullptr;
  const std::lock_guard<std::mutex> guard(lock);
  // Never destroyed: pool threads may outlive the static destructors.
  if (instance == nullptr) instance = new FileCache(FileCache::apply().withCredentials({}));
  return *instance;
}

fs::path FileCache::localFile0(std::string_view url, const fs::path& location,
                               const std::optional<std::string>& user,
                               bool localArtifactsShouldBeCached) {
  return paths::CachePath::localFile(url, location, user, localArtifactsShouldBeCached);
}

std::string FileCache::auxiliaryFilePrefix(const fs::path& file) {
  // Appended piece by piece: "." + std::string&& trips a false -Wrestrict in g++ 12 -O3.
  std::string prefix = ".";
  prefix += file.filename().string();
  prefix += "__";
  return prefix;
}

fs::path FileCache::auxiliaryFile(const fs::path& file, std::string_view key) {
  std::string normalised = platform::toLowerCase(key);
  std::erase(normalised, '-');
  return file.parent_path() / (auxiliaryFilePrefix(file) + normalised);
}

void FileCache::clearAuxiliaryFiles(const fs::path& file) noexcept {
  try {
    const std::string prefix = auxiliaryFilePrefix(file);
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
      if (it->path().filename().string().starts_with(prefix)) {
        std::error_code ignored;
        fs::remove(it->path(), ignored);
      }
    }
  } catch (...) {
    // Only an allocation can fail here; clearing side data is best effort.
  }
}

}  // namespace darezeva::cache
