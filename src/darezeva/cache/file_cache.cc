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
    : location_(std::move(location)),
      cachePolicies_(std::move(cachePolicies)),
      checksums_(std::move(checksums)),
      credentials_(std::move(credentials)),
      logger_(std::move(logger)),
      pool_(std::move(pool)),
      ttl_(std::move(ttl)),
      localArtifactsShouldBeCached_(localArtifactsShouldBeCached),
      followHttpToHttps_(followHttpToHttpsRedirections),
      followHttpsToHttp_(followHttpsToHttpRedirections),
      maxRedirections_(maxRedirections),
      sslRetry_(sslRetry),
      sslSocketFactoryOpt_(std::move(sslSocketFactoryOpt)),
      hostnameVerifierOpt_(std::move(hostnameVerifierOpt)),
      retry_(retry),
      bufferSize_(bufferSize),
      classLoaders_(std::move(classLoaders)),
      clock_(std::move(clock)),
      retryBackoffInitialDelay_(retryBackoffInitialDelay),
      retryBackoffMultiplier_(retryBackoffMultiplier),
      S_(&S),
      retryPolicy_(retry, retryBackoffInitialDelay, retryBackoffMultiplier),
      actualChecksums_(CacheChecksum::actualChecksums(checksums_)),
      maxTextBytes_(CacheDefaults::maxTextBytes()),
      allCredentials_(std::make_shared<const CredentialsOnce>()) {}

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
  FileCache copy = *this;
  copy.urlCheck_ = std::move(check);
  return copy;
}

FileCache FileCache::withMaxTextBytes(std::int64_t bytes) const {
  if (bytes < 1) throw std::invalid_argument("a text bound must be above 0");
  FileCache copy = *this;
  copy.maxTextBytes_ = bytes;
  return copy;
}

const std::vector<credentials::DirectCredentials>& FileCache::allCredentials0() const {
  return allCredentials_->get([this] {
    std::vector<credentials::DirectCredentials> all;
    for (const auto& source : credentials_) {
      std::vector<credentials::DirectCredentials> expanded = source->get();
      all.insert(all.end(), std::make_move_iterator(expanded.begin()),
                 std::make_move_iterator(expanded.end()));
    }
    return all;
  });
}

const std::shared_ptr<platform::Executor>& FileCache::ec() const { return pool_; }

std::string FileCache::readAllBytes(const fs::path& path) const {
  // The one retried failure, access denied on Windows, does not occur here.
  return retryPolicy_.retry(internal::Retry::catching<>(),
                            [&path] { return platform::readFileBytes(path); }, {});
}

std::optional<std::string> FileCache::readTextBytes(const fs::path& path) const {
  const auto bound = static_cast<std::size_t>(maxTextBytes_);
  return retryPolicy_.retry(internal::Retry::catching<>(),
                            [&path, bound] { return platform::readFileBytesUpTo(path, bound); },
                            {});
}

std::optional<std::string> FileCache::userOf(const util::Artifact& artifact) {
  if (!artifact.authentication()) return std::nullopt;
  return artifact.authentication()->userOpt();
}

fs::path FileCache::localFileOf(const util::Artifact& artifact) const {
  return localFile0(artifact.url(), location_, userOf(artifact), localArtifactsShouldBeCached_);
}

bool operator==(const FileCache& a, const FileCache& b) noexcept {
  if (a.location_.native() != b.location_.native() || a.cachePolicies_ != b.cachePolicies_ ||
      a.checksums_ != b.checksums_ || a.credentials_.size() != b.credentials_.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.credentials_.size(); ++i) {
    if (!sameSource(a.credentials_[i], b.credentials_[i])) return false;
  }
  return a.logger_ == b.logger_ && a.pool_ == b.pool_ && a.ttl_ == b.ttl_ &&
         a.localArtifactsShouldBeCached_ == b.localArtifactsShouldBeCached_ &&
         a.followHttpToHttps_ == b.followHttpToHttps_ &&
         a.followHttpsToHttp_ == b.followHttpsToHttp_ && a.maxRedirections_ == b.maxRedirections_ &&
         a.sslRetry_ == b.sslRetry_ && a.sslSocketFactoryOpt_ == b.sslSocketFactoryOpt_ &&
         a.hostnameVerifierOpt_ == b.hostnameVerifierOpt_ && a.retry_ == b.retry_ &&
         a.bufferSize_ == b.bufferSize_ && a.classLoaders_ == b.classLoaders_ &&
         a.clock_ == b.clock_ && a.retryBackoffInitialDelay_ == b.retryBackoffInitialDelay_ &&
         a.retryBackoffMultiplier_ == b.retryBackoffMultiplier_ && a.S_ == b.S_ &&
         a.urlCheck_ == b.urlCheck_ && a.maxTextBytes_ == b.maxTextBytes_;
}

std::int32_t FileCache::hashCode() const noexcept {
  using platform::textHash;
  namespace m = platform::murmur3;
  const auto textsHash = [](const auto& texts) {
    return m::seqHash(texts, [](const std::string& t) { return textHash(t); });
  };
  const std::int64_t delay = retryBackoffInitialDelay_.count();
  const auto bits = std::bit_cast<std::uint64_t>(retryBackoffMultiplier_);
  return m::namedProductHash(
      m::kProductSeed, productPrefix(),
      {textHash(location_.native()),
       m::seqHash(cachePolicies_, [](CachePolicy p) { return p.hashCode(); }),
       m::seqHash(checksums_, [](const auto& c) { return m::optionalTextHash(c); }),
       m::seqHash(credentials_, [](const auto& c) { return sourceHash(c); }),
       identityHash(logger_.get()),
       identityHash(pool_.get()),
       ttl_ ? m::someHash(textHash(ttl_->toString())) : platform::noneHash(),
       platform::hashBool(localArtifactsShouldBeCached_),
       platform::hashBool(followHttpToHttps_),
       platform::hashBool(followHttpsToHttp_),
       optionalIntHash(maxRedirections_),
       sslRetry_,
       m::optionalTextHash(sslSocketFactoryOpt_),
       m::optionalTextHash(hostnameVerifierOpt_),
       retry_,
       bufferSize_,
       textsHash(classLoaders_),
       clock_.hashCode(),
       static_cast<std::int32_t>(delay ^ (delay >> 32)),
       static_cast<std::int32_t>(bits ^ (bits >> 32)),
       identityHash(S_)});
}

std::string FileCache::toString() const {
  std::vector<std::string> sources;
  sources.reserve(credentials_.size());
  for (const auto& source : credentials_) sources.push_back(printedSource(source));
  std::string ttlText = "None";
  if (ttl_) ttlText = "Some(" + ttl_->toString() + ")";
  platform::RecordPrinter p(productPrefix());
  p.field(location_.string())
      .field(cachePolicies_)
      .field(checksums_)
      .field(sources)
      .field(std::string("<logger>"))
      .field(std::string("<pool>"))
      .field(ttlText)
      .field(localArtifactsShouldBeCached_)
      .field(followHttpToHttps_)
      .field(followHttpsToHttp_)
      .field(maxRedirections_)
      .field(sslRetry_)
      .field(sslSocketFactoryOpt_)
      .field(hostnameVerifierOpt_)
      .field(retry_)
      .field(bufferSize_)
      .field(classLoaders_)
      .field(clock_)
      .field(platform::printedDuration(retryBackoffInitialDelay_))
      .field(platform::shortestDecimal(retryBackoffMultiplier_))
      .field(std::string("<sync>"));
  return std::move(p).str();
}

platform::ProductElement FileCache::productElement(int n) const {
  return platform::productElementOf(
      n, location_, cachePolicies_, checksums_, credentials_, logger_, pool_, ttl_,
      localArtifactsShouldBeCached_, followHttpToHttps_, followHttpsToHttp_, maxRedirections_,
      sslRetry_, sslSocketFactoryOpt_, hostnameVerifierOpt_, retry_, bufferSize_, classLoaders_,
      clock_, retryBackoffInitialDelay_, retryBackoffMultiplier_, S_);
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
