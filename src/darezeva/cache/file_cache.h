// The artifact file cache: an immutable record of settings that maps every URL to a
// file under its root, obtains files through the download engine under its cache
// policies, validates them against their checksums, and serves them as texts to the
// repositories; with the companion operations on the layout (where the file of a URL
// lives for a given user, and the auxiliary files that keep side data of a cached file:
// checksums sent by the server, persisted digests, the links of a directory page).
//
// A record never changes; a change is a copy. Its pool is process-wide and shared by
// every copy. The operations only build tasks: the work happens when a task runs, on
// the executor it is run with, except the steps that name the record's pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "darezeva/cache/artifact_error.h"
#include "darezeva/cache/cache_defaults.h"
#include "darezeva/cache/cache_logger.h"
#include "darezeva/cache/cache_policy.h"
#include "darezeva/cache/connection_builder.h"
#include "darezeva/cache/duration.h"
#include "darezeva/cache/internal/download_result.h"
#include "darezeva/cache/internal/opened_file.h"
#include "darezeva/cache/internal/retry.h"
#include "darezeva/cache/internal/transfer_settings.h"
#include "darezeva/cache/zoned_clock.h"
#include "darezeva/core/repository.h"
#include "darezeva/credentials/credentials.h"
#include "darezeva/credentials/direct_credentials.h"
#include "darezeva/util/artifact.h"
#include "darezeva/util/either_t.h"
#include "darezeva/util/sync.h"
#include "darezeva/util/task.h"
#include "platform/executor.h"
#include "platform/lazy.h"
#include "platform/record.h"
#include "platform/unique_fd.h"

namespace darezeva::cache {

class FileCache {
 public:
  using ErrorPtr = std::shared_ptr<const ArtifactError>;
  using CredentialSources = std::vector<std::shared_ptr<const credentials::Credentials>>;
  // The TLS set-up of HTTPS requests: a PEM file of authorities trusted on top of the
  // system's. Peers and host names are always verified.
  using SslSocketFactory = std::string;
  // Host names are always verified; a verifier is carried by the record but never
  // consulted, so it can only be absent in effect. Named by a text.
  using HostnameVerifier = std::string;
  // Handlers of further URL schemes, by name; the cache serves only "http", "https"
  // and "file", so the list is carried but finds nothing.
  using ClassLoaders = std::vector<std::string>;

  // The fields. Their defaults are the process-wide ones (CacheDefaults): policies,
  // checksums ("SHA-1", then none), credential sources, retry count and back-off, the text
  // bound; a new system clock; the transfer settings' defaults are defaultTransfer's.
  struct Fields {
    std::vector<CachePolicy> cachePolicies = CacheDefaults::cachePolicies();
    std::vector<std::optional<std::string>> checksums = CacheDefaults::checksums();
    CredentialSources credentials = CacheDefaults::credentials();
    // What every transfer of the download engine reads: the root, logger, pool, time to
    // live, redirections, TLS settings, buffer, class loaders, URL check and body bound.
    internal::TransferSettings transfer;
    std::int32_t retry = CacheDefaults::retryCount();
    ZonedClock clock = ZonedClock::systemDefaultZone();
    std::chrono::nanoseconds retryBackoffInitialDelay = CacheDefaults::retryBackoffInitialDelay();
    double retryBackoffMultiplier = CacheDefaults::retryBackoffMultiplier();
    const util::Sync* S = &util::PlatformTaskCompanion::TaskSyncInstance;
    // The most bytes of a text fetch: compared, neither printed nor hashed.
    std::int64_t maxTextBytes = CacheDefaults::maxTextBytes();
  };

  // A record for the default cache root (CacheDefaults::location).
  [[nodiscard]] static FileCache apply();
  // A record for `location` with every other field at its default: the Fields defaults
  // and the transfer settings of defaultTransfer(location).
  [[nodiscard]] static FileCache apply(std::filesystem::path location);
  // The transfer settings of a record for `location`: a new no-op logger, the process-wide
  // pool, time to live and redirection limit, the retry count as TLS retry count; "file:"
  // URLs used in place; http-to-https redirections followed, https-to-http not; no TLS
  // settings; a buffer of 1 MiB; no class loaders; no URL check and no body bound.
  [[nodiscard]] static internal::TransferSettings defaultTransfer(std::filesystem::path location);

  // The full record. Raises std::invalid_argument for a text bound below 1.
  explicit FileCache(Fields fields);

  const Fields& fields() const noexcept { return rep_->f; }
  const internal::TransferSettings& transfer() const noexcept { return rep_->f.transfer; }
  const std::filesystem::path& location() const noexcept { return transfer().location; }
  const std::vector<CachePolicy>& cachePolicies() const noexcept { return rep_->f.cachePolicies; }
  const std::vector<std::optional<std::string>>& checksums() const noexcept {
    return rep_->f.checksums;
  }
  const CredentialSources& credentials() const noexcept { return rep_->f.credentials; }
  const std::shared_ptr<CacheLogger>& logger() const noexcept { return transfer().logger; }
  const std::shared_ptr<platform::Executor>& pool() const noexcept { return transfer().pool; }
  const std::optional<Duration>& ttl() const noexcept { return transfer().ttl; }
  bool localArtifactsShouldBeCached() const noexcept {
    return transfer().localArtifactsShouldBeCached;
  }
  bool followHttpToHttpsRedirections() const noexcept {
    return transfer().followHttpToHttpsRedirections;
  }
  bool followHttpsToHttpRedirections() const noexcept {
    return transfer().followHttpsToHttpRedirections;
  }
  const std::optional<std::int32_t>& maxRedirections() const noexcept {
    return transfer().maxRedirections;
  }
  std::int32_t sslRetry() const noexcept { return transfer().sslRetry; }
  const std::optional<SslSocketFactory>& sslSocketFactoryOpt() const noexcept {
    return transfer().sslSocketFactoryOpt;
  }
  const std::optional<HostnameVerifier>& hostnameVerifierOpt() const noexcept {
    return transfer().hostnameVerifierOpt;
  }
  std::int32_t retry() const noexcept { return rep_->f.retry; }
  std::int32_t bufferSize() const noexcept { return transfer().bufferSize; }
  const ClassLoaders& classLoaders() const noexcept { return transfer().classLoaders; }
  const ZonedClock& clock() const noexcept { return rep_->f.clock; }
  std::chrono::nanoseconds retryBackoffInitialDelay() const noexcept {
    return rep_->f.retryBackoffInitialDelay;
  }
  double retryBackoffMultiplier() const noexcept { return rep_->f.retryBackoffMultiplier; }
  const util::Sync& S() const noexcept { return *rep_->f.S; }

  // Copies with one field replaced; everything else (pool and lists included) is shared.
  [[nodiscard]] FileCache withLogger(std::shared_ptr<CacheLogger> logger) const;
  [[nodiscard]] FileCache withCredentials(CredentialSources credentials) const;
  [[nodiscard]] FileCache withLocation(std::filesystem::path location) const;
  [[nodiscard]] FileCache withCachePolicies(std::vector<CachePolicy> cachePolicies) const;
  [[nodiscard]] FileCache withChecksums(std::vector<std::optional<std::string>> checksums) const;
  [[nodiscard]] FileCache withPool(std::shared_ptr<platform::Executor> pool) const;
  [[nodiscard]] FileCache withTtl(std::optional<Duration> ttl) const;
  [[nodiscard]] FileCache withLocalArtifactsShouldBeCached(bool cached) const;
  [[nodiscard]] FileCache withRetry(std::int32_t retry) const;
  [[nodiscard]] FileCache withRetryBackoffInitialDelay(std::chrono::nanoseconds delay) const;
  [[nodiscard]] FileCache withClock(ZonedClock clock) const;
  // A copy whose downloads ask `check` before every request, redirection targets
  // included, and fail with a DownloadError carrying its reason for a refused URL; the
  // other setters keep it. Not one of the record's printed fields: it is neither printed
  // nor hashed, and compared by identity.
  [[nodiscard]] FileCache withUrlCheck(std::shared_ptr<const UrlCheck> check) const;
  const std::shared_ptr<const UrlCheck>& urlCheck() const noexcept { return transfer().urlCheck; }
  // A copy whose text fetches refuse a file of more than `bytes` bytes (above 0); the
  // other setters keep it. Like the URL check, not one of the record's printed fields
  // (neither printed nor hashed, compared by value). Raises std::invalid_argument for a
  // bound below 1.
  [[nodiscard]] FileCache withMaxTextBytes(std::int64_t bytes) const;
  std::int64_t maxTextBytes() const noexcept { return rep_->f.maxTextBytes; }

  // The checksum types without the absent entries and repeats, first occurrences kept:
  // the checksum files the download engine fetches with each artifact.
  const std::vector<std::string>& actualChecksums() const noexcept { return rep_->actualChecksums; }

  // The direct credentials of all sources, in order: computed on first use under the
  // record's lock and kept; a source that cannot be read raises, stores nothing, and the
  // next use tries again.
  [[nodiscard]] const std::vector<credentials::DirectCredentials>& allCredentials0() const;
  // The executor for the record's tasks: the pool, which reports a failure that nothing
  // else handles on standard error.
  [[nodiscard]] const std::shared_ptr<platform::Executor>& ec() const;

  // The bytes of the whole file at `path`, under the retry policy. Only an access-denied
  // failure on Windows is repeated, so here the first failure propagates
  // (platform::IoError).
  [[nodiscard]] std::string readAllBytes(const std::filesystem::path& path) const;
  // The same for a file of at most maxTextBytes bytes; nothing, having read no more than
  // one byte beyond the bound, for a larger one.
  [[nodiscard]] std::optional<std::string> readTextBytes(const std::filesystem::path& path) const;

  // --- The file operation (file_operation.cc) ---

  using FileTask = util::EitherT<ErrorPtr, std::filesystem::path>;

  // The local file of `artifact`, or the error of the last cache policy tried: the
  // logger's checkInitialized, then filePerPolicy for each policy in order until one
  // yields a file. `retry` (the record's `retry` by default) is the budget of repeats
  // after a checksum failure. A record without policies fails the task
  // (std::invalid_argument).
  [[nodiscard]] FileTask file(const util::Artifact& artifact) const;
  [[nodiscard]] FileTask file(const util::Artifact& artifact, std::int32_t retry) const;
  // The same under one policy: the artifact keeps its own authentication, else takes
  // that of the first direct credentials that match its URL unasked; then
  // filePerPolicy0. A credentials source that cannot be read fails the task.
  // `opened`, when given, is where the download engine leaves the artifact's own file
  // opened when it is used in place (internal::Downloader::Fields::opened): for the
  // text fetch that reads it next.
  [[nodiscard]] FileTask filePerPolicy(const util::Artifact& artifact, CachePolicy policy,
                                       std::int32_t retry,
                                       std::shared_ptr<internal::OpenedFile> opened = nullptr) const;
  // The same for an artifact whose credentials are settled: the download engine's
  // transfer, then the first usable checksum of `checksums` (none: the file unchecked;
  // a type: validateChecksum; nothing usable: ChecksumErrors). A wrong checksum of a copy
  // inside the cache deletes the copy, its checksum file and its auxiliary files (under
  // the file's lock, and only while the copy still fails) and tries again with
  // retry - 1; an unreadable checksum inside the cache is deleted, whatever the budget,
  // and tried again with retry - 1; a checksum not found tries again without deleting;
  // any other error, or a spent budget, is the result. A checksum file that failed to
  // arrive for another reason than "not found" leaves its partial file as the record
  // that it is owed: until it arrives, a policy that finds no checksum file does not
  // accept the copy unchecked.
  [[nodiscard]] FileTask filePerPolicy0(const util::Artifact& artifact, CachePolicy policy,
                                        std::int32_t retry,
                                        std::shared_ptr<internal::OpenedFile> opened = nullptr) const;
  // The download engine's results for the artifact under `policy`: first its own URL,
  // then the checksum files it fetched.
  [[nodiscard]] util::Task<std::vector<internal::DownloadResult>> download(
      const util::Artifact& artifact, CachePolicy policy,
      std::shared_ptr<internal::OpenedFile> opened = nullptr) const;
  // A task calling the logger's checkInitialized.
  [[nodiscard]] util::EitherT<ErrorPtr, std::monostate> ensureLoggerIsInitialized() const;

  // --- Checksums (file_validation.cc) ---

  // A task validating the cached copy of `artifact` against `sumType`: the expected value
  // from the header value the server sent (the file's auxiliary file for the type), else
  // from the local copy of the checksum URL (the one the artifact names for the type,
  // else its URL + "." + the normalised type); the actual value from the persisted
  // digest. Yields nothing on success, else ChecksumNotFound (no source),
  // ChecksumFormatError (no value in the source), WrongChecksum, or DownloadError when
  // the digest cannot be kept (a full disk). Read and digest failures fail the task. On
  // the run's executor while the digest of a copy in the cache is kept; a digest to
  // compute, or a file used in place, is checked on the pool.
  [[nodiscard]] util::EitherT<ErrorPtr, std::monostate> validateChecksum(
      const util::Artifact& artifact, const std::string& sumType) const;

  // What the download engine did with one checksum URL.
  struct ChecksumOutcome {
    enum class Kind { kMissing, kObtained, kFailed };
    Kind kind = Kind::kMissing;
    ErrorPtr error;  // when kFailed
  };
  // One entry of `checksums`: the no-checksum candidate (no type), or a type with its
  // checksum URL and the outcome of that URL.
  struct ChecksumCandidate {
    std::optional<std::string> sumType;
    std::string url;
    ChecksumOutcome outcome;
  };
  // The download results indexed by URL: absent error for an obtained URL.
  using OutcomesByUrl = std::map<std::string, std::optional<ErrorPtr>>;
  // The checksum URL of `artifact` for `sumType`: the one it names under exactly that
  // key, else its URL + "." + the type lower-cased without "-".
  [[nodiscard]] static std::string checksumUrl(const util::Artifact& artifact,
                                               const std::string& sumType);
  // The candidates of `checksums`, in order.
  [[nodiscard]] static std::vector<ChecksumCandidate> checksumCandidates(
      const util::Artifact& artifact, const std::vector<std::optional<std::string>>& checksums,
      const OutcomesByUrl& outcomes);
  // The first candidate that is a type whose file was obtained, or the no-checksum one
  // when no type before it failed for another reason than "not found" (a checksum that
  // could not be downloaded may well exist); nothing when none is.
  [[nodiscard]] static std::optional<ChecksumCandidate> chooseChecksum(
      const std::vector<ChecksumCandidate>& candidates);
  // The (type, reason) pairs of the checksum errors: per type candidate, the failure's
  // message, or the checksum URL + " not downloaded".
  [[nodiscard]] static std::vector<std::pair<std::string, std::string>> checksumErrors(
      const std::vector<ChecksumCandidate>& candidates);

  // --- Text fetches (text_fetch.cc) ---

  // One fetch function per cache policy, in policy order.
  [[nodiscard]] std::vector<core::Repository::Fetch> fetchs() const;
  // The text of the artifact's file under `policy` alone, or an error text: the message
  // of the file operation's error; for a missing file notFound; for a cached folder page
  // its ".directory" entry; for a local folder used in place, its listing. A URL ending
  // with "/.links" asks for the entries of the folder URL before ".links", one per line.
  [[nodiscard]] util::EitherT<std::string, std::string> fetchPerPolicy(
      const util::Artifact& artifact, CachePolicy policy) const;

  // The canonical path of `file`, which need not exist (links of its existing part
  // resolved, "." and ".." removed); the absolute normalised path when that fails.
  [[nodiscard]] static std::string canonicalPath(const std::filesystem::path& file);
  // How many canonical paths canonicalPath has worked out in this process (each costs a
  // look at every element of the path); for tests and diagnostics.
  [[nodiscard]] static std::size_t canonicalPathComputations() noexcept;
  // Whether `file` lies below the canonical `location` (a plain text comparison of
  // canonical paths).
  [[nodiscard]] static bool insideCache(const std::filesystem::path& location,
                                        const std::filesystem::path& file);
  // The canonical path of `file` + " not found".
  [[nodiscard]] static std::string notFound(const std::filesystem::path& file);
  // The text of a cached file (`links` false: its bytes as UTF-8, malformed sequences
  // replaced by U+FFFD) or the entries of a folder page (`links` true: the page's
  // "links" auxiliary file when it is a regular file, else the entries of the page read
  // as HTML for the artifact's URL, one per line). A failure gives
  // "Could not read (file:<canonical path>): <message>". A file of more than
  // maxTextBytes bytes gives "Text too large: <URL> holds more than <bound> bytes (the
  // bound set by DAREZEVA_TEXT_MAX_BYTES or darezeva.text.max-bytes)", and is removed
  // with its auxiliary files when it lies inside the cache (under its lock, unless it is
  // being obtained, and only while it is still too large): no later run reads it again.
  [[nodiscard]] util::Either<std::string, std::string> read(const std::filesystem::path& file,
                                                            bool links,
                                                            const util::Artifact& artifact) const;
  // The entries of a local folder, a folder's name followed by "/", sorted by UTF-16
  // code units. Raises std::filesystem::filesystem_error when it cannot be listed.
  [[nodiscard]] static std::vector<std::string> folderEntries(const std::filesystem::path& folder);
  // The entries joined with "\n", no final line end.
  [[nodiscard]] static std::string folderLinks(const std::filesystem::path& folder);
  // The HTML page of a local folder, one link per entry; "&", "<" and '"' of the names
  // are written as character references, so no name can end its link or add markup.
  [[nodiscard]] static std::string folderPage(const std::filesystem::path& folder);

  // --- Layout (companion) ---

  // The file of `url` under `location`, in the folder of `user` when one is given
  // (paths::CachePath::localFile, with what it raises). Pure: touches nothing on disk.
  [[nodiscard]] static std::filesystem::path localFile0(std::string_view url,
                                                        const std::filesystem::path& location,
                                                        const std::optional<std::string>& user,
                                                        bool localArtifactsShouldBeCached);

  // "." + the name of `file` + "__": how every auxiliary file of `file` starts.
  [[nodiscard]] static std::string auxiliaryFilePrefix(const std::filesystem::path& file);
  // The auxiliary file of `file` for `key`, beside it: the prefix, then the key
  // lower-cased (root locale) without its "-" ("SHA-1" gives ".lib.jar__sha1").
  [[nodiscard]] static std::filesystem::path auxiliaryFile(const std::filesystem::path& file,
                                                           std::string_view key);
  // Deletes every entry of the folder of `file` whose name starts with its auxiliary
  // prefix, links themselves rather than what they point to. A deletion that fails is
  // passed over, and a folder that cannot be listed deletes nothing; never raises.
  static void clearAuxiliaryFiles(const std::filesystem::path& file) noexcept;

  // --- Record ---

  // Equal fields in record order: lists, options, paths (by text), durations, clocks
  // (by zone) and numbers by value; credential sources by value; the logger, the pool
  // and S by identity; then the URL check (by identity) and the two bounds.
  friend bool operator==(const FileCache& a, const FileCache& b) noexcept;
  // The product hash of the 21 fields (the logger and the pool by identity).
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  // "FileCache(<location>, List(FetchMissing), List(Some(SHA-1), None), List(...),
  // <logger>, <pool>, Some(24 hours), false, true, false, Some(20), 5, None, None, 5,
  // 1048576, List(), SystemClock[UTC], 10 milliseconds, 2.0, <sync>)": credentials print
  // with their passwords masked.
  [[nodiscard]] std::string toString() const;

  static constexpr std::string_view productPrefix() { return "FileCache"; }
  static constexpr int productArity() { return 21; }
  [[nodiscard]] platform::ProductElement productElement(int n) const;

  // The user of the artifact's authentication, when it names one.
  [[nodiscard]] static std::optional<std::string> userOf(const util::Artifact& artifact);
  // The cache file of the artifact's URL under this record's root and flag.
  [[nodiscard]] std::filesystem::path localFileOf(const util::Artifact& artifact) const;

 private:
  [[nodiscard]] util::Artifact settledArtifact(const util::Artifact& artifact) const;
  // The file of the download's results once its checksum is settled: at once (the file,
  // or the error of its results or of the checksum choice), or the task that validates
  // the checksum chosen.
  using CheckedFile = std::variant<util::Either<ErrorPtr, std::filesystem::path>, FileTask>;
  [[nodiscard]] CheckedFile checkedFile(const util::Artifact& artifact,
                                        const std::vector<internal::DownloadResult>& results) const;
  [[nodiscard]] FileTask recover(const util::Artifact& artifact, CachePolicy policy,
                                 std::int32_t retry, const ErrorPtr& error,
                                 const std::shared_ptr<internal::OpenedFile>& opened) const;
  // Whether the copy was deleted.
  bool removeCorruptCopy(const util::Artifact& artifact, const std::filesystem::path& file,
                         const std::filesystem::path& sumFile, const std::string& sumType,
                         const std::string& reason) const;
  // Removes the unreadable checksum `source` (a header value or a checksum file) of the
  // artifact's copy, under its lock and only while it is still unreadable, leaving the
  // record that the checksum file is owed; whether it was removed.
  bool dropUnreadableChecksum(const util::Artifact& artifact, const std::filesystem::path& source,
                              const std::string& sumType) const;
  // validateChecksum's work, on the calling thread.
  [[nodiscard]] util::Either<ErrorPtr, std::monostate> checkChecksumBlocking(
      const util::Artifact& artifact, const std::string& sumType) const;
  // The same; without `mayComputeDigest`, nothing (having changed nothing) when the
  // copy's digest is not kept and would have to be computed.
  [[nodiscard]] std::optional<util::Either<ErrorPtr, std::monostate>> checkChecksum(
      const util::Artifact& artifact, const std::string& sumType, bool mayComputeDigest) const;
  // What read gives for a file that is not a links request, when `file` opens (or `fd`,
  // its opening by the look that found it, is valid) and is not a folder; nothing
  // otherwise (nothing read, nothing changed).
  [[nodiscard]] std::optional<util::Either<std::string, std::string>> openedText(
      const std::filesystem::path& file, const util::Artifact& artifact,
      platform::UniqueFd fd) const;
  // The text of a fetched file or folder; `fd` as for openedText.
  [[nodiscard]] util::Either<std::string, std::string> fetchedText(
      const std::filesystem::path& file, bool links, const util::Artifact& artifact,
      platform::UniqueFd fd) const;
  // The refusal of the oversized text `file` of `artifact`, removed from the cache first.
  [[nodiscard]] std::string oversizedText(const std::filesystem::path& file,
                                          const util::Artifact& artifact) const;

  using CredentialsOnce = platform::OnceValue<std::vector<credentials::DirectCredentials>>;
  // The record of `fields` whose credentials are those `allCredentials` reads.
  FileCache(Fields fields, std::shared_ptr<const CredentialsOnce> allCredentials);
  // A copy whose fields `change` has changed; its credentials are read afresh unless
  // `shareCredentials` (for changes that leave the sources as they are).
  template <class Change>
  [[nodiscard]] FileCache copied(Change&& change, bool shareCredentials = false) const;
  // The copy whose transfers refuse a body beyond maxTextBytes: the one text fetches use.
  [[nodiscard]] FileCache boundedForTexts() const;
  // The refusal of a text of `artifact` beyond maxTextBytes.
  [[nodiscard]] std::string textTooLarge(const util::Artifact& artifact) const;

  // The fields and what is derived from them, shared by every plain copy of the record:
  // copying a record (which every task of a fetch does) costs one reference count.
  struct Rep {
    Fields f;
    std::vector<std::string> actualChecksums;
    // Guards reads of cached files and of checksums: attempts `retry`, first wait
    // `retryBackoffInitialDelay`, factor `retryBackoffMultiplier`.
    internal::Retry readRetry;
    // Shared by plain copies of one record; every setter's copy gets its own.
    std::shared_ptr<const CredentialsOnce> allCredentials;
    // The record of boundedForTexts, made on the first text fetch: every text fetch of a
    // resolve would otherwise copy the fields and derive the checksums again. Never the
    // record's own Rep, so no record holds itself.
    platform::OnceValue<std::shared_ptr<const Rep>> boundedForTexts;
  };
  std::shared_ptr<const Rep> rep_;
};

std::ostream& operator<<(std::ostream& out, const FileCache& cache);

// The abstract cache type's companion: the process-wide default cache.
struct Cache {
  // Built once per process on first use: FileCache::apply() with no credential sources.
  [[nodiscard]] static const FileCache& default_();
};

}  // namespace darezeva::cache
