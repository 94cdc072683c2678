/*
 * Describes one download as an immutable value: the constructor works out the retry, the
 * error-caching flag and the effective policy from the given fields and puts everything in one
 * const Rep. Changed versions come from copied(), which edits a copy of the fields and constructs
 * again, so the derived values always match them. Equality, hash and text all walk the tuple of
 * fieldList(), with equality adding two fields of its own. The reference file is worked out on
 * request rather than at construction.
 */
#include "darezeva/cache/internal/downloader.h"

#include <tuple>

#include "darezeva/cache/internal/downloader_blocking.h"
#include "darezeva/cache/internal/record_fields.h"
#include "darezeva/cache/internal/thread_util.h"
#include "darezeva/paths/cache_path.h"
#include "platform/hashing.h"
#include "platform/lazy.h"
#include "platform/printing.h"
#include "platform/record.h"
#include "platform/system_properties.h"
#include "platform/unicode.h"

namespace darezeva::cache::internal {

namespace fs = std::filesystem;

// Const once built, which lets several Downloader values share it; only referenceFile is filled in
// later, through its OnceValue.
struct Downloader::Rep {
  Fields f;

  // Derived.
  Retry retry;
  bool cacheErrors;
  CachePolicy actualCachePolicy;
  platform::OnceValue<std::optional<fs::path>> referenceFile;
};

namespace {

// Narrows the policy for an artifact that is not changing: UpdateChanging becomes FetchMissing,
// and LocalUpdateChanging or LocalOnlyIfValid becomes LocalOnly. An extra named "check" keeps the
// two local policies as they are, but has no effect on the first case. The tests look at the
// result of acceptChanging(), not at the policy given.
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

// The printed fields in order; the URL check and the body bound are compared only.
auto fieldList(const Downloader::Fields& f) {
  const TransferSettings& t = f.transfer;
  // std::tie holds references, so the Fields must outlive the tuple. A field added here enters
  // equality, hash and text at once, and needs a fieldHash and a printedField that accept its
  // type.
  return std::tie(f.artifact, f.cachePolicy, t.location, f.actualChecksums, f.allCredentials,
                  t.logger, t.pool, t.ttl, t.localArtifactsShouldBeCached,
                  t.followHttpToHttpsRedirections, t.followHttpsToHttpRedirections,
                  t.maxRedirections, t.sslRetry, t.sslSocketFactoryOpt, t.hostnameVerifierOpt,
                  t.bufferSize, t.classLoaders, f.clock, f.retryCount, f.retryBackoffInitialDelay,
                  f.retryBackoffMultiplier, f.S);
}

bool sameField(const auto& a, const auto& b) { return a == b; }

using record_fields::fieldHash;
using record_fields::printedField;

// These overloads join those of record_fields, and the lambda in hashCode() picks one by field
// type. They must stand before it, because argument-dependent lookup would not find the ones for
// double or nanoseconds in this namespace.
std::int32_t fieldHash(const util::Artifact& artifact) { return artifact.hashCode(); }
std::int32_t fieldHash(CachePolicy policy) { return policy.hashCode(); }
std::int32_t fieldHash(const util::Task<Downloader::CredentialList>& task) {
  return task.hashCode();
}
std::int32_t fieldHash(const Downloader::Clock& clock) {
  return platform::textHash(clock.toString());
}
// The downloader's own recipes for the back-off: the low bits of the count, the
// standard hash of the factor.
std::int32_t fieldHash(std::chrono::nanoseconds delay) {
  // A delay of 5 s is 5,000,000,000 ns, beyond 32 bits, and hashes to 705,032,704.
  return static_cast<std::int32_t>(delay.count());
}
std::int32_t fieldHash(double factor) {
  return static_cast<std::int32_t>(std::hash<double>{}(factor));
}

}  // namespace

Downloader::Downloader(Fields fields) {
  // Replaced before the Rep is built, so a null logger never gets into the stored fields, not even
  // through copied().
  if (!fields.transfer.logger) fields.transfer.logger = CacheLogger::nop();
  Retry retry(fields.retryCount, fields.retryBackoffInitialDelay, fields.retryBackoffMultiplier);
  const bool cacheErrors =
      fields.artifact.changing() || fields.artifact.extra().contains("cache-errors");
  const CachePolicy actual = effectivePolicy(fields.cachePolicy, fields.artifact);
  // The derived values are read from `fields` above because this moves it away. The last braces
  // leave referenceFile empty, so a changed copy works out its own.
  rep_ = std::make_shared<const Rep>(
      Rep{std::move(fields), std::move(retry), cacheErrors, actual, {}});
}

template <class Change>
Downloader Downloader::copied(Change&& change) const {
  // The Rep may be shared, so the change is applied to a copy of its fields and this downloader
  // stays as it was.
  Fields fields = rep_->f;
  std::forward<Change>(change)(fields);
  return Downloader(std::move(fields));
}

Downloader Downloader::withRetry(std::int32_t retryCount,
                                 std::chrono::nanoseconds retryBackoffInitialDelay,
                                 double retryBackoffMultiplier) const {
  return copied([&](Fields& f) {
    f.retryCount = retryCount;
    f.retryBackoffInitialDelay = retryBackoffInitialDelay;
    f.retryBackoffMultiplier = retryBackoffMultiplier;
  });
}

Downloader Downloader::onSideFilePool() const {
  std::shared_ptr<platform::Executor> side = ThreadUtil::sideFilePool(transfer().pool);
  // When the side pool is the pool already in use, returning this value keeps the same Rep, along
  // with any reference file it has worked out.
  if (side == transfer().pool) return *this;
  return copied([&](Fields& f) { f.transfer.pool = std::move(side); });
}

Downloader Downloader::withUrlCheck(std::shared_ptr<const UrlCheck> check) const {
  return copied([&](Fields& f) { f.transfer.urlCheck = std::move(check); });
}

const Downloader::Fields& Downloader::fields() const noexcept { return rep_->f; }
const std::shared_ptr<const UrlCheck>& Downloader::urlCheck() const noexcept {
  return rep_->f.transfer.urlCheck;
}
const Retry& Downloader::retry() const noexcept { return rep_->retry; }
bool Downloader::cacheErrors() const noexcept { return rep_->cacheErrors; }
CachePolicy Downloader::actualCachePolicy() const noexcept { return rep_->actualCachePolicy; }

fs::path Downloader::localFile(const std::string& url,
                               const std::optional<std::string>& user) const {
  return paths::CachePath::localFile(url, transfer().location, user,
                                     transfer().localArtifactsShouldBeCached);
}

Downloader::Blocking Downloader::blocking() const { return Blocking(*this); }

const std::optional<fs::path>& Downloader::referenceFileOpt() const {
  // Depends only on the const fields, so one answer serves each downloader sharing the Rep.
  // Without a "metadata" extra the answer is nullopt.
  return rep_->referenceFile.get([this]() -> std::optional<fs::path> {
    const auto found = artifact().extra().find("metadata");
    if (found == artifact().extra().end()) return std::nullopt;
    const util::Artifact& metadata = found->second;
    // The user comes from the metadata artifact's own authentication, not from this artifact's,
    // since it takes part in locating the metadata file.
    const auto& authentication = metadata.authentication();
    return localFile(metadata.url(), authentication ? authentication->userOpt() : std::nullopt);
  });
}

bool Downloader::throwExceptions() {
  // Read once, at the first call: a later change of the property has no effect in this process.
  // "TRUE" counts as true; an absent property or "1" gives false.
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
  const Downloader::Fields& x = a.rep_->f;
  const Downloader::Fields& y = b.rep_->f;
  return platform::sameFields(fieldList(x), fieldList(y),
                              [](const auto& p, const auto& q) { return sameField(p, q); }) &&
         x.transfer.urlCheck == y.transfer.urlCheck &&
         x.transfer.maxBodyBytes == y.transfer.maxBodyBytes;
}

std::int32_t Downloader::hashCode() const noexcept {
  return platform::hashOfFields("Downloader", fieldList(rep_->f),
                                [](const auto& field) { return fieldHash(field); });
}

std::string Downloader::toString() const {
  return std::apply(
      [](const auto&... field) {
        return platform::printRecord("Downloader", printedField(field)...);
      },
      fieldList(rep_->f));
}

std::ostream& operator<<(std::ostream& out, const Downloader& downloader) {
  return out << downloader.toString();
}

}  // namespace darezeva::cache::internal
