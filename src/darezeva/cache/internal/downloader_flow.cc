// The per-artifact flow of a Downloader: the policy decision per URL, update checks and
// time to live, error markers and side artifacts.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <type_traits>

#include "darezeva/cache/internal/auxiliary_files.h"
#include "darezeva/cache/internal/downloader.h"
#include "darezeva/cache/internal/downloader_blocking.h"
#include "darezeva/paths/util.h"
#include "platform/fd_io.h"
#include "platform/io_error.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"

namespace darezeva::cache::internal {

namespace fs = std::filesystem;

namespace {

using ErrorPtr = Downloader::ErrorPtr;
using Unit = std::monostate;
template <class T>
using Deferred = Downloader::Deferred<T>;

template <class T>
Deferred<T> succeed(T value) {
  return Deferred<T>::point(std::move(value));
}

template <class T>
Deferred<T> failWith(ErrorPtr error) {
  return Deferred<T>::FromEither::apply(std::unexpected(std::move(error)));
}

template <class T>
Deferred<T> lift(util::Task<T> task) {
  return Deferred<T>(task.map([](const T& value) { return util::Either<ErrorPtr, T>(value); }));
}

bool present(const fs::path& path) { return platform::pathExists(path); }

std::optional<std::string> userOf(const util::Artifact& artifact) {
  const auto& authentication = artifact.authentication();
  return authentication ? authentication->userOpt() : std::nullopt;
}

// The time to live in milliseconds; nothing for an infinite one (an absent or otherwise
// undefined one counts as 0).
std::optional<std::int64_t> ttlMillis(const std::optional<Duration>& ttl) {
  if (ttl && ttl->kind() == Duration::Kind::Inf) return std::nullopt;
  if (ttl && ttl->isFinite()) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(*ttl->toNanos()).count();
  }
  return 0;
}

// The artifact's URL + "." + the type lower-cased without "-" (".sha1" for "SHA-1").
std::string fallbackUrl(const util::Artifact& artifact, const std::string& type) {
  std::string suffix = platform::toLowerCase(type);
  std::erase(suffix, '-');
  return artifact.url() + "." + suffix;
}

// The error marker `marker` of `url` after a transfer's `outcome`: written for a permanent
// NotFound (when cacheErrors0), kept for an offline failure behind a present reference
// file (which then reads as a permanent NotFound), deleted otherwise. Blocking.
Downloader::Outcome keepErrors(const Downloader& self, const std::string& url,
                               const fs::path& marker, const Downloader::Outcome& outcome) {
  if (outcome) {
    removeIfPresent(marker);
    return outcome;
  }
  const ArtifactError& error = *outcome.error();
  if (const auto* notFound = dynamic_cast<const ArtifactError::NotFound*>(&error);
      notFound != nullptr && notFound->permanent() == true) {
    if (self.cacheErrors0()) {
      paths::Util::createDirectories(marker.parent_path());
      platform::UniqueFd fd(
          ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
      if (!fd) throw platform::IoError::fromErrno("cannot create " + marker.string());
    }
    return outcome;
  }
  if (const auto* failed = dynamic_cast<const ArtifactError::DownloadError*>(&error);
      failed != nullptr && causedBy<std::system_error>(*failed) &&
      !causedBy<BodyTooLargeError>(*failed)) {
    const auto& reference = self.referenceFileOpt();
    if (reference && present(*reference) && present(marker)) {
      return std::unexpected(std::make_shared<const ArtifactError::NotFound>(
          url, true, std::make_exception_ptr(*failed)));
    }
  }
  removeIfPresent(marker);
  return outcome;
}

// The results of the artifact's URL (`all`'s first) and of its checksum types: per type
// of actualChecksums, a header value the transfer kept (`kept(i)`: whether the header
// value of type i is kept beside the file) takes the place of the checksum file, else
// the result of the type's task (`slotOf[i]`, its index in `all`) when it has one. A
// non-const `all` gives up the results it holds.
template <class Results, class Kept>
std::vector<DownloadResult> withHeaderChecksums(
    const Downloader& self, const std::vector<std::optional<std::size_t>>& slotOf, Results& all,
    const Kept& kept) {
  const auto taken = [&all](std::size_t i) -> DownloadResult {
    if constexpr (std::is_const_v<Results>) {
      return all[i];
    } else {
      return std::move(all[i]);
    }
  };
  std::vector<DownloadResult> results;
  results.reserve(1 + slotOf.size());
  results.push_back(taken(0));
  for (std::size_t i = 0; i < slotOf.size(); ++i) {
    const std::string& type = self.actualChecksums()[i];
    if (kept(i)) {
      const auto listed = self.artifact().checksumUrls().find(type);
      const std::string url = listed != self.artifact().checksumUrls().end()
                                  ? listed->second
                                  : fallbackUrl(self.artifact(), type);
      results.push_back(
          DownloadResult{url, auxiliaryFile(results.front().file, type), std::nullopt});
    } else if (slotOf[i]) {
      results.push_back(taken(*slotOf[i]));
    }
  }
  return results;
}

}  // namespace

// The URLs of an artifact used in place with their files, worked out once when its
// download is built: the artifact's own first, then the checksum URLs it lists for the
// types of actualChecksums (slotOf: per type, its index here).
struct Downloader::InPlaceTargets {
  std::vector<Target> targets;
  std::vector<std::optional<std::size_t>> slotOf;
};

std::optional<util::Task<std::vector<DownloadResult>>> Downloader::downloadInPlace() const {
  // Only an artifact whose every URL is used in place and maps to a file, and that its
  // policy accepts: the others take the flow of one task per URL.
  if (!usedInPlace(artifact().url())) return std::nullopt;
  if (artifact().changing() && !cachePolicy().acceptsChangingArtifacts()) return std::nullopt;
  auto looks = std::make_shared<InPlaceTargets>();
  looks->targets.reserve(1 + actualChecksums().size());
  looks->slotOf.reserve(actualChecksums().size());
  try {
    const std::optional<std::string> user = userOf(artifact());
    looks->targets.push_back(Target{artifact().url(), localFile(artifact().url(), user)});
    for (const std::string& type : actualChecksums()) {
      const auto found = artifact().checksumUrls().find(type);
      if (found == artifact().checksumUrls().end()) {
        looks->slotOf.push_back(std::nullopt);
        continue;
      }
      if (!usedInPlace(found->second)) return std::nullopt;
      looks->slotOf.push_back(looks->targets.size());
      looks->targets.push_back(Target{found->second, localFile(found->second, user)});
    }
  } catch (...) {
    // The flow of one task per URL fails the URL's own task, as it does.
    return std::nullopt;
  }
  // What building the task of each URL tells the logger, in the same order.
  for (const Target& target : looks->targets) {
    transfer().logger->checkingArtifact(target.url, artifact());
  }
  const Downloader self = *this;
  // Each URL looked at in turn on the run's executor, as the step of its own task would
  // (the first failure raised is the run's, once every look has been made), then the
  // header values of the artifact's file, as the gathered tasks' continuation would.
  return S().map(
      S().point(Unit()),
      [self, looks = std::shared_ptr<const InPlaceTargets>(std::move(looks))](Unit) {
        std::vector<DownloadResult> all;
        all.reserve(looks->targets.size());
        std::exception_ptr failure;
        for (std::size_t i = 0; i < looks->targets.size(); ++i) {
          const Target& target = looks->targets[i];
          try {
            const Outcome outcome = i == 0 && self.fields().opened
                                        ? self.lookOpening(target, *self.fields().opened)
                                        : self.lookExisting(target, nullptr);
            all.push_back(DownloadResult{target.url, target.file,
                                         outcome ? std::nullopt : std::optional(outcome.error())});
          } catch (...) {
            if (!failure) failure = std::current_exception();
            all.push_back(DownloadResult{target.url, target.file, std::nullopt});
          }
        }
        if (failure) std::rethrow_exception(failure);
        if (all.front().errorOpt) return all;
        return withHeaderChecksums(self, looks->slotOf, all, [&](std::size_t i) {
          return present(auxiliaryFile(looks->targets.front().file, self.actualChecksums()[i]));
        });
      });
}

util::Task<std::vector<DownloadResult>> Downloader::download() const {
  if (std::optional<util::Task<std::vector<DownloadResult>>> inPlace = downloadInPlace()) {
    return std::move(*inPlace);
  }
  const Downloader self = *this;
  // The checksum files are asked for together with the file, so that a file and its
  // checksum cost one round trip and not two. Their blocking work runs on the side-file
  // companion of the pool, so the pool bounds the downloads in flight, each a file with
  // its checksum files beside it. Which checksum results count is decided once the
  // file's own is known.
  // Filled by the pool step that fetches or finds the file; a file used in place has none.
  const auto look = usedInPlace(artifact().url()) || actualChecksums().size() >= 63
                        ? nullptr
                        : std::make_shared<HeaderValuesLook>(0);
  std::vector<util::Task<DownloadResult>> tasks{downloadUrl(artifact().url(), true, look)};
  std::vector<std::optional<std::size_t>> slotOf;  // per type, its task's index
  std::optional<Downloader> sides;
  for (const std::string& type : actualChecksums()) {
    const auto found = artifact().checksumUrls().find(type);
    if (found == artifact().checksumUrls().end()) {
      slotOf.push_back(std::nullopt);
      continue;
    }
    slotOf.push_back(tasks.size());
    if (usedInPlace(found->second)) {
      tasks.push_back(downloadUrl(found->second, false));
      continue;
    }
    if (!sides) sides = onSideFilePool();
    tasks.push_back(sides->downloadUrl(found->second, false));
  }
  return S()
      .gather(std::move(tasks))
      .flatMap([self, slotOf, look](const std::vector<DownloadResult>& all) {
        const DownloadResult& res = all.front();
        if (res.errorOpt) return util::Task<std::vector<DownloadResult>>::point(all);
        // A file used in place is looked at here, on the run's executor, as fileIO would:
        // the results are then read where they lie instead of being copied into a task.
        if (self.usedInPlace(self.artifact().url())) {
          return util::Task<std::vector<DownloadResult>>::point(
              withHeaderChecksums(self, slotOf, all, [&](std::size_t i) {
                return present(auxiliaryFile(res.file, self.actualChecksums()[i]));
              }));
        }
        // Looked at by the step that fetched or found the file.
        if (const std::uint64_t looked = look ? look->load(std::memory_order_acquire) : 0;
            (looked & kHeaderValuesLooked) != 0) {
          return util::Task<std::vector<DownloadResult>>::point(withHeaderChecksums(
              self, slotOf, all, [looked](std::size_t i) { return ((looked >> i) & 1) != 0; }));
        }
        // Init-captures: a copy capture of a const object is const and would be copied,
        // paths and all, each time the closure moves through the task's nodes.
        return self.blockingIO([self, slotOf = slotOf, all = all] {
          return withHeaderChecksums(self, slotOf, all, [&](std::size_t i) {
            return present(auxiliaryFile(all.front().file, self.actualChecksums()[i]));
          });
        });
      });
}

std::uint64_t Downloader::headerValuesKept(const fs::path& file) const {
  std::uint64_t kept = kHeaderValuesLooked;
  for (std::size_t i = 0; i < actualChecksums().size(); ++i) {
    if (present(auxiliaryFile(file, actualChecksums()[i]))) kept |= std::uint64_t{1} << i;
  }
  return kept;
}

util::Task<DownloadResult> Downloader::downloadUrl(
    const std::string& url, bool keepHeaderChecksums,
    const std::shared_ptr<HeaderValuesLook>& look) const {
  transfer().logger->checkingArtifact(url, artifact());
  SharedTarget target;
  try {
    target = std::make_shared<const Target>(Target{url, localFile(url, userOf(artifact()))});
  } catch (...) {
    return util::Task<DownloadResult>::fail(std::current_exception());
  }
  const fs::path& file = target->file;
  auto toResult = [target](const util::Either<ErrorPtr, Unit>& outcome) {
    return DownloadResult{target->url, target->file,
                          outcome ? std::nullopt : std::optional(outcome.error())};
  };
  if (artifact().changing() && !cachePolicy().acceptsChangingArtifacts()) {
    return util::Task<DownloadResult>::point(toResult(
        std::unexpected(std::make_shared<const ArtifactError::ForbiddenChangingArtifact>(url))));
  }

  const Downloader self = *this;
  // Made only by the policies that may update: its captures are copies of the path.
  const auto maybeUpdate = [&] {
    return [self, file, url = url, keepHeaderChecksums] {
      return self.shouldDownload(file, url, true).flatMap([=](bool download) {
        if (!download) return succeed(Unit());
        return self.remoteKeepErrors(file, url, keepHeaderChecksums, [self, file] {
          return self.shouldDownloadSecondCheckBlocking(file);
        });
      });
    };
  };
  Deferred<Unit> run = succeed(Unit());
  const CachePolicy policy = actualCachePolicy();
  if (usedInPlace(url)) {
    // Only the artifact's own file is read after its look.
    run = keepHeaderChecksums && fields().opened ? checkFileOpens(target, fields().opened)
                                                 : checkFileExists(target);
  } else if (policy == CachePolicy::LocalOnly) {
    run = checkFileExists(target, look);
  } else if (policy == CachePolicy::LocalUpdate || policy == CachePolicy::LocalUpdateChanging) {
    run = checkFileExists(file, url).flatMap([update = maybeUpdate()](Unit) { return update(); });
  } else if (policy == CachePolicy::LocalOnlyIfValid) {
    run = checkFileExists(file, url).flatMap([self, file, url = url](Unit) {
      return self.shouldDownload(file, url, false).flatMap([file](bool download) {
        if (download) {
          return failWith<Unit>(
              std::make_shared<const ArtifactError::FileTooOldOrNotFound>(file.string()));
        }
        return succeed(Unit());
      });
    });
  } else if (policy == CachePolicy::Update || policy == CachePolicy::UpdateChanging) {
    run = maybeUpdate()();
  } else if (policy == CachePolicy::FetchMissing) {
    run = checkSideArtifact().flatMap([self, target, keepHeaderChecksums, look](Unit) {
      return self.fetchMissing(target->file, target->url, keepHeaderChecksums, look);
    });
  } else {
    run = remoteKeepErrors(file, url, keepHeaderChecksums, [] { return true; });
  }
  return run.run().map(std::move(toResult));
}

Downloader::Deferred<Unit> Downloader::checkFileExists(const fs::path& file,
                                                       const std::string& url) const {
  return checkFileExists(std::make_shared<const Target>(Target{url, file}));
}

Downloader::Outcome Downloader::lookExisting(const Target& target,
                                             const std::shared_ptr<HeaderValuesLook>& look) const {
  if (!checkFileExistsBlocking(target.file, target.url)) {
    return std::unexpected(std::make_shared<const ArtifactError::NotFound>(target.file.string()));
  }
  if (look) look->store(headerValuesKept(target.file), std::memory_order_release);
  return Unit();
}

Downloader::Outcome Downloader::lookOpening(const Target& target, OpenedFile& opened) const {
  const fs::path& file = target.file;
  platform::UniqueFd fd = platform::openForReading(file);
  const int error = fd ? 0 : errno;
  // A missing path is what a look at it would find too; whatever else keeps the file
  // from opening (no permission to read it, say) leaves the look to tell.
  const bool found = fd || (error != ENOENT && error != ENOTDIR && present(file));
  opened.keep(file, std::move(fd));
  if (!found) {
    return std::unexpected(std::make_shared<const ArtifactError::NotFound>(file.string()));
  }
  transfer().logger->foundLocally(target.url);
  return Unit();
}

Downloader::Deferred<Unit> Downloader::checkFileExists(
    SharedTarget target, const std::shared_ptr<HeaderValuesLook>& look) const {
  const Downloader self = *this;
  return Deferred<Unit>(S().map(S().point(Unit()), [self, target = std::move(target), look](Unit) {
    return self.lookExisting(*target, look);
  }));
}

Downloader::Deferred<Unit> Downloader::checkFileOpens(SharedTarget target,
                                                      std::shared_ptr<OpenedFile> opened) const {
  const Downloader self = *this;
  const std::string& url = target->url;
  return Deferred<Unit>(fileIO(url, [self, target = std::move(target), opened = std::move(opened)] {
    return self.lookOpening(*target, *opened);
  }));
}

bool Downloader::usedInPlace(const std::string& url) const { return usedInPlace(url, transfer()); }

bool Downloader::usedInPlace(const std::string& url, const TransferSettings& transfer) {
  return url.starts_with("file:/") && !transfer.localArtifactsShouldBeCached;
}

bool Downloader::checkFileExistsBlocking(const fs::path& file, const std::string& url) const {
  if (!present(file)) return false;
  transfer().logger->foundLocally(url);
  return true;
}

Downloader::Deferred<bool> Downloader::shouldDownload(const fs::path& file, const std::string& url,
                                                      bool checkRemote) const {
  const Downloader self = *this;
  return blockingIOE([self, file, url] { return self.checkErrFile(file, url); })
      .flatMap([self](Unit) { return self.checkSideArtifact(); })
      .flatMap([self, file, url, checkRemote](Unit) {
        return lift(self.blockingIO([file] { return present(file); }))
            .flatMap([self, file, url, checkRemote](bool present) {
              if (!present) return succeed(true);
              return lift(self.checkNeeded(file))
                  .flatMap([self, file, url, checkRemote](bool needed) {
                    if (!needed) return succeed(false);
                    if (!checkRemote) return succeed(true);
                    return lift(self.blockingIO([self, file] {
                             return self.blocking().fileLastModified(file);
                           }))
                        .flatMap([self, url](const std::optional<std::int64_t>& local) {
                          return self.urlLastModified(url, local, self.transfer().logger)
                              .map([local](const std::optional<std::int64_t>& remote) {
                                return local && remote ? *remote > *local : true;
                              });
                        })
                        .flatMap([self, file, url](bool newer) {
                          if (newer) return succeed(true);
                          return lift(self.blockingIO([self, file, url] {
                            self.blocking().doTouchCheckFile(file, url, false);
                            return false;
                          }));
                        });
                  });
            });
      });
}

util::Task<bool> Downloader::checkNeeded(const fs::path& file) const {
  if (!transfer().ttl || !transfer().ttl->isFinite())
    return util::Task<bool>::point(checkNeededBlocking(file));
  const Downloader self = *this;
  return blockingIO([self, file] { return self.checkNeededBlocking(file); });
}

bool Downloader::checkNeededBlocking(const fs::path& file) const {
  if (transfer().ttl && transfer().ttl->kind() == Duration::Kind::Inf) return false;
  if (!transfer().ttl || !transfer().ttl->isFinite()) return true;
  const std::optional<std::int64_t> last = blocking().lastCheck(file);
  if (!last) return true;
  const std::int64_t ttlMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(*transfer().ttl->toNanos()).count();
  return clock()() > *last + ttlMs;
}

bool Downloader::shouldDownloadSecondCheckBlocking(const fs::path& file) const {
  return !present(file) || checkNeededBlocking(file);
}

Downloader::Deferred<std::optional<std::int64_t>> Downloader::urlLastModified(
    const std::string& url, std::optional<std::int64_t> localTime,
    const std::shared_ptr<CacheLogger>& logger) const {
  const Downloader self = *this;
  return Deferred<std::optional<std::int64_t>>(
      allCredentials().flatMap([self, url, localTime, logger](const CredentialList& credentials) {
        return self.blockingIO([self, url, localTime, logger, credentials] {
          return self.blocking().urlLastModified(url, localTime, logger, credentials);
        });
      }));
}

Downloader::Outcome Downloader::checkErrFile(const fs::path& file, const std::string& url) const {
  const fs::path marker = errFile(file);
  const auto& reference = referenceFileOpt();
  if (reference && present(*reference) && present(marker)) {
    return std::unexpected(std::make_shared<const ArtifactError::NotFound>(url, true));
  }
  if (cacheErrors() && present(marker)) {
    struct stat info {};
    if (::stat(marker.c_str(), &info) == 0) {
      const std::int64_t ts =
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
      const std::optional<std::int64_t> ttlMs = ttlMillis(transfer().ttl);
      if (ts > 0 && (!ttlMs || ts + *ttlMs > clock()())) {
        return std::unexpected(std::make_shared<const ArtifactError::NotFound>(url));
      }
    }
  }
  return Outcome(Unit());
}

Downloader::Deferred<Unit> Downloader::remote(const fs::path& file, const std::string& url,
                                              bool keepHeaderChecksums,
                                              std::function<bool()> shouldStillDownload) const {
  const Downloader self = *this;
  return Deferred<Unit>(
      allCredentials().flatMap([self, file, url, keepHeaderChecksums,
                                shouldStillDownload](const CredentialList& credentials) {
        return self.blockingIO([=] {
          return self.blocking().remote(file, url, keepHeaderChecksums, credentials,
                                        shouldStillDownload);
        });
      }));
}

Downloader::Deferred<Unit> Downloader::remoteKeepErrors(
    const fs::path& file, const std::string& url, bool keepHeaderChecksums,
    std::function<bool()> shouldStillDownload) const {
  const Downloader self = *this;
  // The marker follows the transfer in the same step of the pool: the transfer's thread
  // goes on with it instead of handing it back to the run and waiting for a place again.
  return Deferred<Unit>(
      allCredentials().flatMap([self, file, url, keepHeaderChecksums,
                                shouldStillDownload](const CredentialList& credentials) {
        return self.blockingIO([=] {
          return keepErrors(self, url, Downloader::errFile(file),
                            self.blocking().remote(file, url, keepHeaderChecksums, credentials,
                                                   shouldStillDownload));
        });
      }));
}

Downloader::Deferred<Unit> Downloader::fetchMissing(
    const fs::path& file, const std::string& url, bool keepHeaderChecksums,
    const std::shared_ptr<HeaderValuesLook>& look) const {
  const Downloader self = *this;
  // The look for a copy, the transfer when there is none and the look at the header
  // values kept beside the file are one step of the pool: a cold file costs one hand-off
  // to the pool and one back, and keeps the place it got until its transfer ends. The
  // credentials come first; they are read once per cache and only used by the transfer.
  return Deferred<Unit>(allCredentials().flatMap(
      [self, file, url, keepHeaderChecksums, look](const CredentialList& all) {
        return self.blockingIO([self, file, url, keepHeaderChecksums, all, look]() -> Outcome {
          Outcome outcome(Unit{});
          if (!self.checkFileExistsBlocking(file, url)) {
            outcome = keepErrors(
                self, url, Downloader::errFile(file),
                self.blocking().remote(file, url, keepHeaderChecksums, all, [self, file, url] {
                  return !self.checkFileExistsBlocking(file, url);
                }));
          }
          if (look && outcome) look->store(self.headerValuesKept(file), std::memory_order_release);
          return outcome;
        });
      }));
}

bool Downloader::cacheErrors0() const {
  const auto& reference = referenceFileOpt();
  return cacheErrors() || (reference && present(*reference));
}

Downloader::Deferred<Unit> Downloader::checkSideArtifact() const {
  const auto found = artifact().extra().find("check");
  if (found == artifact().extra().end()) return succeed(Unit());
  const Downloader self = *this;
  const util::Artifact side = found->second;
  return blockingIOE([self, side]() -> Outcome {
    const fs::path other = self.localFile(side.url(), userOf(side));
    if (present(other) || present(errFile(other))) return Outcome(Unit());
    return std::unexpected(
        std::make_shared<const ArtifactError::MissingOtherArtifactCheck>(self.artifact(), side));
  });
}

}  // namespace darezeva::cache::internal
