// The per-artifact download state machine: the artifact cache builds one Downloader for
// each artifact and cache policy it tries, and runs its `download` task.
//
// Per URL the effective policy decides whether the cached file is used as it is, checked
// for freshness against its check marker and the server's last-modified time, or fetched.
// A fetch runs under three locks, in this order: the URL lock of this process (a second
// thread of the process waits by polling), the cross-process file lock beside the target
// (a second process waits by polling), and briefly the cache's structure lock. Bytes go
// to the partial file "." + name + ".part", which a later attempt resumes (the inflated
// bytes of a gzip body go to a file of their own, never resumed); only a complete body
// moves into place, atomically, so a cached file is never seen half written. A 404
// may leave an error marker "." + name + ".error"; every finished check or transfer
// stamps the check marker "." + name + ".checked" with the clock's time.
//
// Failures travel as ArtifactError values on the error side of the tasks. Blocking file
// and network work runs on `pool` (a checksum file's on the pool's side-file companion),
// except the looks at a local file used in place (fileIO); building a task starts nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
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
#include "darezeva/credentials/direct_credentials.h"
#include "darezeva/util/artifact.h"
#include "darezeva/util/either.h"
#include "darezeva/util/either_t.h"
#include "darezeva/util/shared_function.h"
#include "darezeva/util/sync.h"
#include "darezeva/util/task.h"
#include "platform/byte_stream.h"
#include "platform/executor.h"
#include "platform/io_error.h"

namespace darezeva::cache::internal {

// A body that ended before its end, or whose connection broke while it arrived (a time-out
// is not one: trying again would only wait as long again). What arrived is kept for the
// next attempt, or dropped when it cannot be resumed.
class CutBodyError final : public platform::IoError {
 public:
  using platform::IoError::IoError;
};

class Downloader {
 public:
  class Blocking;

  using ErrorPtr = std::shared_ptr<const ArtifactError>;
  // A task yielding an ArtifactError or a value.
  template <class T>
  using Deferred = util::EitherT<ErrorPtr, T>;
  // What a transfer or a check ends with.
  using Outcome = util::Either<ErrorPtr, std::monostate>;
  using CredentialList = std::vector<credentials::DirectCredentials>;
  // Milliseconds since 1970-01-01T00:00:00Z.
  using Clock = util::SharedFunction<std::int64_t()>;

  // The fields, listed in their printed order by the record's operations; the transfer
  // settings stand in the middle (location after the policy, the rest after the
  // credentials).
  struct Fields {
    util::Artifact artifact;
    CachePolicy cachePolicy = CachePolicy::FetchMissing;
    // The checksum types fetched with the artifact, in order, without repeats.
    std::vector<std::string> actualChecksums = {};
    util::Task<CredentialList> allCredentials;
    // `sslSocketFactoryOpt` names a PEM file of authorities trusted on top of the
    // system's; `hostnameVerifierOpt` and `classLoaders` are carried only (host names are
    // always verified, and no protocol plug-ins exist). A null logger is the no-op one.
    TransferSettings transfer;
    Clock clock;
    // The retry record of every transfer: the process-wide defaults (CacheDefaults), never
    // the file cache's.
    std::int32_t retryCount = CacheDefaults::retryCount();
    std::chrono::nanoseconds retryBackoffInitialDelay = CacheDefaults::retryBackoffInitialDelay();
    double retryBackoffMultiplier = CacheDefaults::retryBackoffMultiplier();
    const util::Sync* S = &util::PlatformTaskCompanion::TaskSyncInstance;
    // Where the artifact's own file, when it is used in place, is left opened by the look
    // that finds it, for its reader (checkFileOpens); none: only looked at. Neither
    // printed, hashed nor compared.
    std::shared_ptr<OpenedFile> opened = nullptr;
  };

  // The downloader of one artifact under one cache policy. Reads no file.
  explicit Downloader(Fields fields);

  // The same with the three retry fields given (tests and callers with their own).
  [[nodiscard]] Downloader withRetry(std::int32_t retryCount,
                                     std::chrono::nanoseconds retryBackoffInitialDelay,
                                     double retryBackoffMultiplier) const;
  // The same with a URL check asked before every request of its transfers and checks,
  // redirection targets included: a refused URL ends the transfer with a DownloadError
  // whose reason is the check's. Not part of the printed form or the hash.
  [[nodiscard]] Downloader withUrlCheck(std::shared_ptr<const UrlCheck> check) const;
  const std::shared_ptr<const UrlCheck>& urlCheck() const noexcept;

  const Fields& fields() const noexcept;
  const TransferSettings& transfer() const noexcept { return fields().transfer; }
  const util::Artifact& artifact() const noexcept { return fields().artifact; }
  CachePolicy cachePolicy() const noexcept { return fields().cachePolicy; }
  const std::vector<std::string>& actualChecksums() const noexcept {
    return fields().actualChecksums;
  }
  const util::Task<CredentialList>& allCredentials() const noexcept {
    return fields().allCredentials;
  }
  const Clock& clock() const noexcept { return fields().clock; }
  std::int32_t retryCount() const noexcept { return fields().retryCount; }
  std::chrono::nanoseconds retryBackoffInitialDelay() const noexcept {
    return fields().retryBackoffInitialDelay;
  }
  double retryBackoffMultiplier() const noexcept { return fields().retryBackoffMultiplier; }
  const util::Sync& S() const noexcept { return *fields().S; }

  // Derived at construction: the retry record of every transfer; whether 404 answers are
  // remembered (changing artifact, or "cache-errors" in its extra map); the policy in
  // effect (UpdateChanging of a non-changing artifact is FetchMissing; LocalUpdateChanging
  // and LocalOnlyIfValid of a non-changing artifact without a "check" artifact are
  // LocalOnly; no-changing members count as their mixed namesakes).
  const Retry& retry() const noexcept;
  bool cacheErrors() const noexcept;
  CachePolicy actualCachePolicy() const noexcept;

  // --- The artifact download flow ---

  // The results of the artifact's URL, then of each checksum type of `actualChecksums`
  // that has a result: a checksum value the transfer kept from a response header, or the
  // download of the checksum URL the artifact lists. The checksum files listed are
  // fetched together with the artifact (one round trip for both; a header value then
  // takes the place of the file fetched), also when the artifact fails, on the pool's
  // side-file companion (ThreadUtil::sideFilePool): a download takes one place of `pool`
  // whatever its checksum files. The task never fails for a download failure: those are
  // in the results.
  [[nodiscard]] util::Task<std::vector<DownloadResult>> download() const;
  // Per type of actualChecksums (bit i for type i), whether a header value is kept
  // beside the artifact's file, with kHeaderValuesLooked set once the step that fetched
  // or found the file looked (FetchMissing's pool step, LocalOnly's look); 0 before. Atomic: a task may run more than once at
  // a time, and each run that gets the file there looks before it reads.
  using HeaderValuesLook = std::atomic<std::uint64_t>;
  static constexpr std::uint64_t kHeaderValuesLooked = std::uint64_t{1} << 63;
  // The flow of one URL. A changing artifact under a no-changing policy fails with
  // ForbiddenChangingArtifact when the task is built, looking at nothing. `look`, when
  // given, is filled once the file is there, by a flow whose step finds or fetches it.
  [[nodiscard]] util::Task<DownloadResult> downloadUrl(
      const std::string& url, bool keepHeaderChecksums,
      const std::shared_ptr<HeaderValuesLook>& look = nullptr) const;
  // Per type of actualChecksums (bit i for type i, with kHeaderValuesLooked set), whether
  // its header value is kept beside `file`; fewer than 63 types. Blocking.
  [[nodiscard]] std::uint64_t headerValuesKept(const std::filesystem::path& file) const;
  // Success when the file is there (reported as found locally), else NotFound of the
  // local path. Looked at on the run's executor, whatever the URL: the look is one stat
  // of a local path (a file used in place, or the cache's copy), which the hand-off to
  // the pool and back would cost many times over, and a cold file meets it under each
  // local-first policy before the policy that fetches it.
  [[nodiscard]] Deferred<std::monostate> checkFileExists(const std::filesystem::path& file,
                                                         const std::string& url) const;
  [[nodiscard]] bool checkFileExistsBlocking(const std::filesystem::path& file,
                                             const std::string& url) const;
  // A URL with its local file, made once per URL and shared by the steps of its flow
  // instead of copied into each (a path's copy copies each of its elements).
  struct Target {
    std::string url;
    std::filesystem::path file;
  };
  using SharedTarget = std::shared_ptr<const Target>;
  // checkFileExists of a shared target; `look`, when given, is filled by the same look
  // once the file is found.
  [[nodiscard]] Deferred<std::monostate> checkFileExists(
      SharedTarget target, const std::shared_ptr<HeaderValuesLook>& look = nullptr) const;
  // checkFileExists of a file that is read next, through fileIO: the look is the opening
  // of the file for reading, whose descriptor `opened` keeps. A file that does not open
  // for another reason than a missing path is looked at as checkFileExists looks, and
  // `opened` then keeps nothing.
  [[nodiscard]] Deferred<std::monostate> checkFileOpens(SharedTarget target,
                                                        std::shared_ptr<OpenedFile> opened) const;

  // --- Update checks and time to live ---

  // Whether the file must be downloaded: fails with NotFound while a valid error marker
  // stands, with MissingOtherArtifactCheck while the "check" artifact is unknown; true
  // for a missing file and for one whose time to live ran out (with `checkRemote`, only
  // when the server's copy is newer, else the check marker is stamped and false).
  [[nodiscard]] Deferred<bool> shouldDownload(const std::filesystem::path& file,
                                              const std::string& url, bool checkRemote) const;
  // Whether the time to live of the file ran out (always without a time to live, never
  // with an infinite one, else when the check marker is missing or older than it).
  [[nodiscard]] util::Task<bool> checkNeeded(const std::filesystem::path& file) const;
  [[nodiscard]] bool checkNeededBlocking(const std::filesystem::path& file) const;
  // True for a missing file, else checkNeededBlocking: asked again under the file lock.
  [[nodiscard]] bool shouldDownloadSecondCheckBlocking(const std::filesystem::path& file) const;
  // The server's last-modified time of `url` (a HEAD request on the pool).
  [[nodiscard]] Deferred<std::optional<std::int64_t>> urlLastModified(
      const std::string& url, std::optional<std::int64_t> localTime,
      const std::shared_ptr<CacheLogger>& logger) const;

  // --- Error markers and side artifacts ---

  // "." + name + ".error" beside the file.
  [[nodiscard]] static std::filesystem::path errFile(const std::filesystem::path& file);
  // NotFound of the URL while an error marker says so (blocking).
  [[nodiscard]] Outcome checkErrFile(const std::filesystem::path& file,
                                     const std::string& url) const;
  // The transfer with the credentials, on the pool.
  [[nodiscard]] Deferred<std::monostate> remote(const std::filesystem::path& file,
                                                const std::string& url, bool keepHeaderChecksums,
                                                std::function<bool()> shouldStillDownload) const;
  // `remote`, then the error marker follows its outcome: written for a 404 (when
  // cacheErrors0), kept for an offline failure behind a present reference file (which
  // then reads as a permanent NotFound), deleted otherwise.
  [[nodiscard]] Deferred<std::monostate> remoteKeepErrors(
      const std::filesystem::path& file, const std::string& url, bool keepHeaderChecksums,
      std::function<bool()> shouldStillDownload) const;
  // FetchMissing's look for the cached file and, when it is missing, `remoteKeepErrors`'s
  // transfer (which looks again under the lock), in one step of the pool;
  // `look`, when given, is filled at the end of that step once the file is there.
  [[nodiscard]] Deferred<std::monostate> fetchMissing(
      const std::filesystem::path& file, const std::string& url, bool keepHeaderChecksums,
      const std::shared_ptr<HeaderValuesLook>& look) const;
  [[nodiscard]] bool cacheErrors0() const;
  // The cache file of the "metadata" artifact, computed once.
  [[nodiscard]] const std::optional<std::filesystem::path>& referenceFileOpt() const;
  // Fails with MissingOtherArtifactCheck while the "check" artifact is neither cached
  // nor known missing.
  [[nodiscard]] Deferred<std::monostate> checkSideArtifact() const;

  // --- Check markers ---

  // "." + name + ".checked" beside the file.
  [[nodiscard]] static std::filesystem::path ttlFile(const std::filesystem::path& file);

  // --- Record helpers ---

  // A task running `f` on the pool.
  template <class F, class T = std::decay_t<std::invoke_result_t<const F&>>>
  [[nodiscard]] util::Task<T> blockingIO(F f) const {
    return S().schedule(transfer().pool, std::move(f));
  }
  // The same for an `f` returning Either<ErrorPtr, T>.
  template <class F, class R = std::decay_t<std::invoke_result_t<const F&>>>
  [[nodiscard]] Deferred<typename R::value_type> blockingIOE(F f) const {
    return Deferred<typename R::value_type>(blockingIO(std::move(f)));
  }
  // Whether `url` names a local file used where it lies (a "file:" URL that is not
  // copied into the cache).
  [[nodiscard]] bool usedInPlace(const std::string& url) const;
  // The same for a downloader with `transfer`.
  [[nodiscard]] static bool usedInPlace(const std::string& url, const TransferSettings& transfer);
  // A task looking at the files of `url`: blockingIO, except for a file used in place,
  // where `f` runs on the run's executor instead. Such a look is a stat of a local path,
  // which the hand-off to the pool and back would cost many times over; a warm resolve
  // over a local repository is made of little else.
  template <class F, class T = std::decay_t<std::invoke_result_t<const F&>>>
  [[nodiscard]] util::Task<T> fileIO(const std::string& url, F f) const {
    if (!usedInPlace(url)) return blockingIO(std::move(f));
    return S().map(S().point(std::monostate{}), [f = std::move(f)](std::monostate) { return f(); });
  }
  // The cache file of `url` for `user` under `location`.
  [[nodiscard]] std::filesystem::path localFile(const std::string& url,
                                                const std::optional<std::string>& user) const;
  // The transfer operations (stateless; cheap to make).
  [[nodiscard]] Blocking blocking() const;

  // --- Companion ---

  // The switch "darezeva.cache.throw-exceptions" ("true" in any letter case), read once.
  [[nodiscard]] static bool throwExceptions();
  // "MD5", "SHA1", "SHA256": the "X-Checksum-" headers a transfer keeps.
  [[nodiscard]] static const std::vector<std::string>& checksumHeader();
  // A malformed-URL failure whose message starts with "unknown protocol: ", with that
  // message; nothing for any other failure.
  [[nodiscard]] static std::optional<std::pair<std::exception_ptr, std::string>> UnknownProtocol(
      const std::exception_ptr& failure);
  // Runs `transfer` under the URL lock and the retry record: while another thread holds
  // the URL, each pass asks `ifLocked` instead; a server error (5xx) or a cut body
  // (CutBodyError: the partial file keeps what arrived, so the next pass resumes) is
  // tried again after the pause, at most retry.count() passes in all, the last one's
  // error then returned; pauses are capped at one second. Every failure of a pass but a fatal one
  // (std::bad_alloc) becomes a DownloadError "Caught <type> (<message>) while
  // downloading <url>" (a missing file: NotFound of its message), thrown instead when
  // throwExceptions() is on.
  [[nodiscard]] static Outcome downloading(const std::string& url,
                                           const std::filesystem::path& file, const Retry& retry,
                                           const std::function<Outcome()>& transfer,
                                           const std::function<std::optional<Outcome>()>& ifLocked);
  // The length a HEAD request announces for `url` (absent when none, or when the answer
  // is not 2xx or is encoded); a DownloadError "Cannot do HEAD request with connection
  // <connection> (<url>)" for a URL that is not HTTP(S). Raises what the request raises.
  [[nodiscard]] static util::Either<ErrorPtr, std::optional<std::int64_t>> contentLength(
      const std::string& url, const std::optional<util::Authentication>& authentication,
      bool followHttpToHttpsRedirections, bool followHttpsToHttpRedirections,
      const CredentialList& credentials, const std::optional<std::string>& sslSocketFactoryOpt,
      const std::optional<std::string>& hostnameVerifierOpt,
      const std::shared_ptr<CacheLogger>& logger,
      const std::optional<std::int32_t>& maxRedirections);
  // The readable name of the failure's own type, as the "Caught ..." messages show it.
  [[nodiscard]] static std::string typeName(const std::exception& failure);
  // Copies `in` to `out` in reads of `bufferSize` bytes, reporting the count (starting at
  // `alreadyDownloaded`) after each read.
  static void readFullyTo(platform::InputStream& in, platform::OutputStream& out,
                          CacheLogger& logger, const std::string& url,
                          std::int64_t alreadyDownloaded, std::int32_t bufferSize);

  // Field-wise, the URL check and the body bound included; the logger, pool, credential
  // task, clock, URL check and S by identity.
  friend bool operator==(const Downloader& a, const Downloader& b) noexcept;
  // The plain record hash of the 22 printed fields.
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  // "Downloader(" + the 22 fields joined by ", " + ")"; the back-off factor as its
  // shortest decimal.
  [[nodiscard]] std::string toString() const;

 private:
  struct Rep;
  struct InPlaceTargets;
  // The download of an artifact whose URLs are all used in place: every look in one step
  // of the run's executor, with the results and the same calls to the logger and to the
  // system as the tasks of its URLs would make. Nothing (having called nothing) for any
  // other artifact, and for one whose URL maps to no file.
  [[nodiscard]] std::optional<util::Task<std::vector<DownloadResult>>> downloadInPlace() const;
  // The look of checkFileExists at `target`, which fills `look` when given.
  [[nodiscard]] Outcome lookExisting(const Target& target,
                                     const std::shared_ptr<HeaderValuesLook>& look) const;
  // The look of checkFileOpens at `target`, whose descriptor `opened` keeps.
  [[nodiscard]] Outcome lookOpening(const Target& target, OpenedFile& opened) const;
  // The same record whose blocking work runs on the side-file companion of `pool`
  // (ThreadUtil::sideFilePool): the one that transfers the checksum files.
  [[nodiscard]] Downloader onSideFilePool() const;
  // A copy whose fields `change` has changed, its derived values computed afresh.
  template <class Change>
  [[nodiscard]] Downloader copied(Change&& change) const;

  std::shared_ptr<const Rep> rep_;
};

std::ostream& operator<<(std::ostream& out, const Downloader& downloader);

}  // namespace darezeva::cache::internal
