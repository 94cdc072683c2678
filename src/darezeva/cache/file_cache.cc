/*
 * Implements the cache's settings as an immutable value: a FileCache points to a shared constant
 * Rep holding the fields and what is derived from them. Each with-method copies the fields,
 * changes the copy and builds a new Rep, so caches already handed out do not change. The expanded
 * credentials and the variant bounded for texts are worked out on demand through holders in the
 * Rep. Comparing, hashing and printing share one list of fields, and the path and auxiliary file
 * functions pass their work on to helpers.
 */
#include "darezeva/cache/file_cache.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "darezeva/cache/cache_checksum.h"
#include "darezeva/cache/internal/auxiliary_files.h"
#include "darezeva/cache/internal/record_fields.h"
#include "darezeva/paths/cache_path.h"
#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/record.h"
#include "platform/text_file.h"

namespace darezeva::cache {

namespace fs = std::filesystem;

namespace {

using Source = std::shared_ptr<const credentials::Credentials>;

constexpr std::int32_t kDefaultBufferSize = 1024 * 1024;

// The printed fields in order; the URL check and the two bounds are compared only.
auto fieldList(const FileCache::Fields& f) {
  // The order here fixes the hash, the printed text and the indexes of productElement at once, so
  // moving or adding a field changes all three. The tuple holds references into `f`, which must
  // outlive it.
  const internal::TransferSettings& t = f.transfer;
  return std::tie(t.location, f.cachePolicies, f.checksums, f.credentials, t.logger, t.pool, t.ttl,
                  t.localArtifactsShouldBeCached, t.followHttpToHttpsRedirections,
                  t.followHttpsToHttpRedirections, t.maxRedirections, t.sslRetry,
                  t.sslSocketFactoryOpt, t.hostnameVerifierOpt, f.retry, t.bufferSize,
                  t.classLoaders, f.clock, f.retryBackoffInitialDelay, f.retryBackoffMultiplier,
                  f.S);
}

// The fallback for fields whose own == will do. The non-template overloads below win for paths,
// where == would take "a//b" and "a/b" as equal, and for credential sources, where it would
// compare pointers.
bool sameField(const auto& a, const auto& b) { return a == b; }
// Paths by their text.
bool sameField(const fs::path& a, const fs::path& b) { return a.native() == b.native(); }
// Credential sources by value.
bool sameField(const FileCache::CredentialSources& a, const FileCache::CredentialSources& b) {
  // The form with both end iterators also returns false for lists of different lengths. Order
  // counts: the same sources in another order are not equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Source& x, const Source& y) {
    // The pointer test comes first to spare a comparison by value, and it also makes two null
    // pointers equal.
    return x == y || (x && y && x->equals(*y));
  });
}

using internal::record_fields::fieldHash;
using internal::record_fields::printedField;

// The policies are hashed as a sequence, so their order matters here as it does in the comparison.
std::int32_t fieldHash(const std::vector<CachePolicy>& policies) {
  return platform::murmur3::seqHash(policies, [](CachePolicy p) { return p.hashCode(); });
}
std::int32_t fieldHash(const std::vector<std::optional<std::string>>& checksums) {
  return platform::murmur3::seqHash(
      checksums, [](const auto& c) { return platform::murmur3::optionalTextHash(c); });
}
std::int32_t fieldHash(const FileCache::CredentialSources& sources) {
  return platform::murmur3::seqHash(sources, [](const Source& c) { return c->hashCode(); });
}
std::int32_t fieldHash(const ZonedClock& clock) { return clock.hashCode(); }
// The file cache's own recipes for the back-off: both halves of the count and of the
// factor's bits folded.
std::int32_t fieldHash(std::chrono::nanoseconds delay) {
  // A delay of 5 s is 5000000000 ns, that is 1 * 2^32 + 705032704, and hashes to 705032704 ^ 1 =
  // 705032705. A delay of 1 s fits the lower half and hashes to its own count, 1000000000.
  const std::int64_t count = delay.count();
  return static_cast<std::int32_t>(count ^ (count >> 32));
}
std::int32_t fieldHash(double factor) {
  // The factor 2.0 has the bits 0x4000000000000000; its lower half is zero, so the hash is the
  // upper half, 0x40000000.
  const auto bits = std::bit_cast<std::uint64_t>(factor);
  return static_cast<std::int32_t>(bits ^ (bits >> 32));
}

// Direct credentials print with their password masked, file sources as their path.
std::string printedField(const FileCache::CredentialSources& sources) {
  return platform::printedList(sources, [](const Source& c) { return c->toString(); });
}

}  // namespace

// Starts with a credentials holder of its own, so the list is worked out anew from these fields.
FileCache::FileCache(Fields fields)
    : FileCache(std::move(fields), std::make_shared<const CredentialsOnce>()) {}

FileCache::FileCache(Fields fields, std::shared_ptr<const CredentialsOnce> allCredentials) {
  // The with-methods end up in this constructor too, so a bound below 1 is refused however the
  // cache is made.
  if (fields.maxTextBytes < 1) throw std::invalid_argument("a text bound must be above 0");
  // The checksums and the retry settings must be derived before `fields` is moved into the Rep
  // below; afterwards its lists would no longer hold their values.
  std::vector<std::string> actual = CacheChecksum::actualChecksums(fields.checksums);
  internal::Retry readRetry(fields.retry, fields.retryBackoffInitialDelay,
                            fields.retryBackoffMultiplier);
  rep_ = std::make_shared<const Rep>(Rep{
      std::move(fields), std::move(actual), std::move(readRetry), std::move(allCredentials), {}});
}

FileCache FileCache::apply() { return apply(CacheDefaults::location()); }

FileCache FileCache::apply(fs::path location) {
  return FileCache(Fields{.transfer = defaultTransfer(std::move(location))});
}

internal::TransferSettings FileCache::defaultTransfer(fs::path location) {
  // Designated initialisers must follow the declaration order of TransferSettings. Members not
  // named here take the defaults of their declaration.
  return {.location = std::move(location),
          .logger = CacheLogger::nop(),
          .pool = CacheDefaults::pool(),
          .ttl = CacheDefaults::ttl(),
          .maxRedirections = CacheDefaults::maxRedirections(),
          .sslRetry = CacheDefaults::retryCount(),
          .bufferSize = kDefaultBufferSize};
}

// Applies `change` to a copy of the fields and builds a new cache from it; this one stays as it
// is. Sharing passes on the credentials holder, including a list already expanded. That is right
// only for a change that leaves the credential sources alone, because the list is built from them.
template <class Change>
FileCache FileCache::copied(Change&& change, bool shareCredentials) const {
  Fields fields = rep_->f;
  // The change runs exactly once, which the callers rely on: their lambdas move the new value out
  // of the argument.
  std::forward<Change>(change)(fields);
  if (shareCredentials) return FileCache(std::move(fields), rep_->allCredentials);
  return FileCache(std::move(fields));
}

FileCache FileCache::withLogger(std::shared_ptr<CacheLogger> logger) const {
  return copied([&](Fields& f) { f.transfer.logger = std::move(logger); });
}
FileCache FileCache::withCredentials(CredentialSources credentials) const {
  return copied([&](Fields& f) { f.credentials = std::move(credentials); });
}
FileCache FileCache::withLocation(fs::path location) const {
  return copied([&](Fields& f) { f.transfer.location = std::move(location); });
}
FileCache FileCache::withCachePolicies(std::vector<CachePolicy> cachePolicies) const {
  return copied([&](Fields& f) { f.cachePolicies = std::move(cachePolicies); });
}
FileCache FileCache::withChecksums(std::vector<std::optional<std::string>> checksums) const {
  return copied([&](Fields& f) { f.checksums = std::move(checksums); });
}
FileCache FileCache::withPool(std::shared_ptr<platform::Executor> pool) const {
  return copied([&](Fields& f) { f.transfer.pool = std::move(pool); });
}
FileCache FileCache::withTtl(std::optional<Duration> ttl) const {
  return copied([&](Fields& f) { f.transfer.ttl = std::move(ttl); });
}
FileCache FileCache::withLocalArtifactsShouldBeCached(bool cached) const {
  return copied([&](Fields& f) { f.transfer.localArtifactsShouldBeCached = cached; });
}
FileCache FileCache::withRetry(std::int32_t retry) const {
  return copied([&](Fields& f) { f.retry = retry; });
}
FileCache FileCache::withRetryBackoffInitialDelay(std::chrono::nanoseconds delay) const {
  return copied([&](Fields& f) { f.retryBackoffInitialDelay = delay; });
}
FileCache FileCache::withClock(ZonedClock clock) const {
  return copied([&](Fields& f) { f.clock = std::move(clock); });
}
FileCache FileCache::withUrlCheck(std::shared_ptr<const UrlCheck> check) const {
  // The check has no part in expanding credentials, so the copy can share the holder instead of
  // asking the sources again.
  return copied([&](Fields& f) { f.transfer.urlCheck = std::move(check); }, true);
}
FileCache FileCache::withMaxTextBytes(std::int64_t bytes) const {
  return copied([&](Fields& f) { f.maxTextBytes = bytes; }, true);
}
FileCache FileCache::boundedForTexts() const {
  FileCache bounded = *this;
  // The bounded variant hangs on this Rep, and copies of this cache that share the Rep share the
  // variant as well. It differs only in its body limit, which is set to the text bound. The
  // variant's Rep does not point back, so the two form no ownership cycle.
  bounded.rep_ = rep_->boundedForTexts.get([this] {
    return copied([this](Fields& f) { f.transfer.maxBodyBytes = maxTextBytes(); }, true).rep_;
  });
  return bounded;
}

const std::vector<credentials::DirectCredentials>& FileCache::allCredentials0() const {
  // The sources are asked here and not in the constructor, so making a cache does not expand them.
  // The results keep the order of the sources, and duplicates are not removed. The returned
  // reference points into the shared holder and must not outlive the caches that hold it.
  return rep_->allCredentials->get([this] {
    std::vector<credentials::DirectCredentials> all;
    for (const auto& source : rep_->f.credentials) {
      std::vector<credentials::DirectCredentials> expanded = source->get();
      all.insert(all.end(), std::make_move_iterator(expanded.begin()),
                 std::make_move_iterator(expanded.end()));
    }
    return all;
  });
}

const std::shared_ptr<platform::Executor>& FileCache::ec() const { return transfer().pool; }

std::string FileCache::readAllBytes(const fs::path& path) const {
  // The one retried failure, access denied on Windows, does not occur here.
  return rep_->readRetry.retry(internal::Retry::catching<>(),
                               [&path] { return platform::readFileBytes(path); }, {});
}

std::optional<std::string> FileCache::readTextBytes(const fs::path& path) const {
  // The cast cannot wrap a negative bound into a huge one, because the constructor refuses bounds
  // below 1.
  const auto bound = static_cast<std::size_t>(maxTextBytes());
  return rep_->readRetry.retry(internal::Retry::catching<>(),
                               [&path, bound] { return platform::readFileBytesUpTo(path, bound); },
                               {});
}

std::optional<std::string> FileCache::userOf(const util::Artifact& artifact) {
  // An artifact without authentication and one whose authentication names no user both give
  // nothing.
  if (!artifact.authentication()) return std::nullopt;
  return artifact.authentication()->userOpt();
}

fs::path FileCache::localFileOf(const util::Artifact& artifact) const {
  return localFile0(artifact.url(), location(), userOf(artifact), localArtifactsShouldBeCached());
}

// Only fields are compared, not what the Rep derives or holds. A cache with its credentials
// already expanded can therefore equal one that has not asked its sources yet.
bool operator==(const FileCache& a, const FileCache& b) noexcept {
  const FileCache::Fields& x = a.rep_->f;
  const FileCache::Fields& y = b.rep_->f;
  return platform::sameFields(fieldList(x), fieldList(y),
                              [](const auto& p, const auto& q) { return sameField(p, q); }) &&
         x.transfer.urlCheck == y.transfer.urlCheck && x.maxTextBytes == y.maxTextBytes &&
         x.transfer.maxBodyBytes == y.transfer.maxBodyBytes;
}

std::int32_t FileCache::hashCode() const noexcept {
  // Leaving out the URL check and the bounds only means that caches differing in nothing else
  // share a hash; equality still tells them apart.
  return std::apply(
      [](const auto&... field) {
        return platform::murmur3::namedProductHash(platform::murmur3::kProductSeed, productPrefix(),
                                                   {fieldHash(field)...});
      },
      fieldList(rep_->f));
}

std::string FileCache::toString() const {
  return std::apply(
      [](const auto&... field) {
        return platform::printRecord(productPrefix(), printedField(field)...);
      },
      fieldList(rep_->f));
}

platform::ProductElement FileCache::productElement(int n) const {
  // The index runs along fieldList, so the URL check and the two bounds cannot be reached through
  // it.
  return std::apply([n](const auto&... field) { return platform::productElementOf(n, field...); },
                    fieldList(rep_->f));
}

std::ostream& operator<<(std::ostream& out, const FileCache& cache) {
  return out << cache.toString();
}

const FileCache& Cache::default_() {
  static std::mutex lock;
  static const FileCache* instance = nullptr;
  // The lock lets one thread build the instance while others wait. If building throws, the pointer
  // stays null and the next call tries again. Once set it does not change, so the reference stays
  // good after the lock is released.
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
  return internal::auxiliaryFilePrefix(file);
}

fs::path FileCache::auxiliaryFile(const fs::path& file, std::string_view key) {
  return internal::auxiliaryFile(file, key);
}

// Being noexcept, this would end the program if the helper let an exception out, instead of
// passing it to the caller.
void FileCache::clearAuxiliaryFiles(const fs::path& file) noexcept {
  internal::clearAuxiliaryFiles(file);
}

}  // namespace darezeva::cache
