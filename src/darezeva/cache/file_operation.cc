// The file operation: an artifact through the cache policies, the credentials, the
// download engine, the checksum choice and validation, and the recovery from corrupt
// copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "darezeva/cache/cache_checksum.h"
#include "darezeva/cache/cache_locks.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/file_digest.h"
#include "darezeva/cache/internal/downloader.h"
#include "darezeva/cache/missing_file.h"
#include "darezeva/paths/cache_path.h"
#include "platform/fd_io.h"
#include "platform/io_error.h"

namespace darezeva::cache {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kLockPollPause = 20ms;

using FileResult = util::Either<FileCache::ErrorPtr, fs::path>;
using FileTask = util::EitherT<FileCache::ErrorPtr, fs::path>;

FileTask failed(FileCache::ErrorPtr error) {
  return FileTask(util::Task<FileResult>::point(std::unexpected(std::move(error))));
}

// The partial file of a checksum file doubles as the record that the checksum is still
// owed: a transfer that failed leaves it (empty when the disk was full), and an
// unreadable checksum file is replaced by it. The local-first policies find no checksum
// file then, and without this record would take the copy for one that has none.
bool owed(const fs::path& sumFile) {
  return platform::entryExists(paths::CachePath::temporaryFile(sumFile));
}

// Best effort: a folder that is gone or a full inode table leaves no record, and the
// local-first policies then take the copy as one without a checksum, as before.
void markOwed(const fs::path& sumFile) noexcept {
  const fs::path partial = paths::CachePath::temporaryFile(sumFile);
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// Whether the content of `source` still holds no checksum; a source that is gone or
// cannot be read counts as holding none.
bool unreadable(const FileCache& cache, const fs::path& source) {
  try {
    return !CacheChecksum::parseRawChecksum(cache.readAllBytes(source));
  } catch (const platform::IoError&) {
    return true;
  }
}

}  // namespace

util::Task<std::vector<internal::DownloadResult>> FileCache::download(
    const util::Artifact& artifact, CachePolicy policy,
    std::shared_ptr<internal::OpenedFile> opened) const {
  internal::TransferSettings transfer = rep_->f.transfer;
  // Read once per record, and already by settledArtifact before any download: for a file
  // that may be transferred they are a value, so its transfer takes no hand-off to the
  // run's executor for them; a file used in place never reads them.
  const util::Task<std::vector<credentials::DirectCredentials>> allCredentials =
      internal::Downloader::usedInPlace(artifact.url(), transfer)
          ? rep_->f.S->delay([self = *this] { return self.allCredentials0(); })
          : rep_->f.S->point(allCredentials0());
  // The record's retry count goes where the engine carries its TLS retry count; the
  // engine takes its own retry record from the process-wide settings.
  transfer.sslRetry = rep_->f.retry;
  return internal::Downloader({.artifact = artifact,
                               .cachePolicy = policy,
                               .actualChecksums = rep_->actualChecksums,
                               .allCredentials = allCredentials,
                               .transfer = std::move(transfer),
                               .clock = internal::Downloader::Clock(rep_->f.clock.function()),
                               .S = rep_->f.S,
                               .opened = std::move(opened)})
      .download();
}

util::EitherT<FileCache::ErrorPtr, std::monostate> FileCache::ensureLoggerIsInitialized() const {
  using Result = util::Either<ErrorPtr, std::monostate>;
  return util::EitherT<ErrorPtr, std::monostate>(
      rep_->f.S->map(rep_->f.S->point(std::monostate{}), [logger = logger()](std::monostate) {
        logger->checkInitialized();
        return Result(std::monostate{});
      }));
}

FileTask FileCache::file(const util::Artifact& artifact) const {
  return file(artifact, rep_->f.retry);
}

FileTask FileCache::file(const util::Artifact& artifact, std::int32_t retry) const {
  if (rep_->f.cachePolicies.empty()) {
    return FileTask(util::Task<FileResult>::fail(std::make_exception_ptr(
        std::invalid_argument("a file cache needs at least one cache policy"))));
  }
  FileTask chain = filePerPolicy(artifact, rep_->f.cachePolicies.front(), retry);
  for (std::size_t i = 1; i < rep_->f.cachePolicies.size(); ++i) {
    chain = chain.orElse([self = *this, artifact, policy = rep_->f.cachePolicies[i], retry] {
      return self.filePerPolicy(artifact, policy, retry);
    });
  }
  return ensureLoggerIsInitialized().flatMap([chain](std::monostate) { return chain; });
}

util::Artifact FileCache::settledArtifact(const util::Artifact& artifact) const {
  const std::vector<credentials::DirectCredentials>& all = allCredentials0();
  if (artifact.authentication()) return artifact;
  for (const credentials::DirectCredentials& credentials : all) {
    if (credentials.autoMatches(artifact.url(), std::nullopt)) {
      return artifact.withAuthentication(credentials.authentication());
    }
  }
  return artifact.withAuthentication(std::nullopt);
}

FileTask FileCache::filePerPolicy(const util::Artifact& artifact, CachePolicy policy,
                                  std::int32_t retry,
                                  std::shared_ptr<internal::OpenedFile> opened) const {
  // On the run's executor, without a hand-off: the credentials are read once per record.
  // The settled artifact goes straight to the file operation, in the same step.
  return FileTask(
      rep_->f.S->point(std::monostate{})
          .flatMap([self = *this, artifact, policy, retry,
                    opened = std::move(opened)](std::monostate) {
            return self.filePerPolicy0(self.settledArtifact(artifact), policy, retry, opened).run();
          }));
}

FileTask FileCache::filePerPolicy0(const util::Artifact& artifact, CachePolicy policy,
                                   std::int32_t retry,
                                   std::shared_ptr<internal::OpenedFile> opened) const {
  // The check and the recovery from its error follow the download in one step when the
  // check is settled at once (a file without a checksum to validate, a missing one),
  // which nearly every file of a warm resolve is: its file is handed on without a task
  // of its own to pass through.
  return FileTask(download(artifact, policy, opened)
                      .flatMap([self = *this, artifact, policy, retry,
                                opened](const std::vector<internal::DownloadResult>& results) {
                        CheckedFile checked = self.checkedFile(artifact, results);
                        if (FileResult* now = std::get_if<FileResult>(&checked)) {
                          if (*now) return util::Task<FileResult>::point(std::move(*now));
                          return self.recover(artifact, policy, retry, now->error(), opened).run();
                        }
                        return std::get<FileTask>(checked)
                            .leftFlatMap(
                                [self, artifact, policy, retry, opened](const ErrorPtr& error) {
                                  return self.recover(artifact, policy, retry, error, opened);
                                })
                            .run();
                      }));
}

FileCache::CheckedFile FileCache::checkedFile(
    const util::Artifact& artifact, const std::vector<internal::DownloadResult>& results) const {
  if (results.empty()) {
    return FileTask(util::Task<FileResult>::fail(
        std::make_exception_ptr(std::logic_error("the download engine gave no result"))));
  }
  const internal::DownloadResult& main = results.front();
  if (main.errorOpt) return FileResult(std::unexpected(*main.errorOpt));
  OutcomesByUrl outcomes;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const internal::DownloadResult& result = results[i];
    std::optional<ErrorPtr> error = result.errorOpt;
    // A checksum that arrived needs no record, and a missing one needs none unless one is
    // there: where the file lies (a canonical path of each, a stat per path element) is
    // looked at only then, since a warm resolve over a local repository meets a missing
    // checksum file for nearly every file.
    if (i > 0 && error) {
      // A checksum that failed to arrive is owed until it does, across runs; one that the
      // server does not have is not.
      if (!isNoSuchFile(**error)) {
        if (insideCache(location(), result.file)) markOwed(result.file);
      } else if (owed(result.file) && insideCache(location(), result.file)) {
        // A 404 or a 403 settles it; a missing file that the engine only guessed does not.
        const auto* notFound = dynamic_cast<const ArtifactError::NotFound*>(error->get());
        if (notFound == nullptr || notFound->permanent() == true) {
          std::error_code ignored;
          fs::remove(paths::CachePath::temporaryFile(result.file), ignored);
        } else {
          error = std::make_shared<const ArtifactError::DownloadError>(
              result.url + " was not downloaded completely");
        }
      }
    }
    outcomes.emplace(result.url, std::move(error));
  }
  const std::vector<ChecksumCandidate> candidates =
      checksumCandidates(artifact, rep_->f.checksums, outcomes);
  const std::optional<ChecksumCandidate> chosen = chooseChecksum(candidates);
  if (!chosen) {
    return FileResult(std::unexpected(
        std::make_shared<ArtifactError::ChecksumErrors>(checksumErrors(candidates))));
  }
  if (!chosen->sumType) return FileResult(main.file);
  return validateChecksum(artifact, *chosen->sumType).map([file = main.file](std::monostate) {
    return file;
  });
}

FileTask FileCache::recover(const util::Artifact& artifact, CachePolicy policy, std::int32_t retry,
                            const ErrorPtr& error,
                            const std::shared_ptr<internal::OpenedFile>& opened) const {
  if (const auto* wrong = dynamic_cast<const ArtifactError::WrongChecksum*>(error.get())) {
    const fs::path file = localFileOf(artifact);
    const fs::path sumFile = wrong->sumFile();
    if (retry < 1 || !insideCache(location(), file) || !insideCache(location(), sumFile)) {
      return failed(error);
    }
    const util::Task<bool> removed = rep_->f.S->schedule(
        pool(), [self = *this, artifact, file, sumFile, sumType = wrong->sumType(),
                 reason = std::string(error->what())] {
          return self.removeCorruptCopy(artifact, file, sumFile, sumType, reason);
        });
    return FileTask(removed.flatMap([self = *this, artifact, policy, retry, opened](bool) {
      return self.filePerPolicy0(artifact, policy, retry - 1, opened).run();
    }));
  }
  if (const auto* format = dynamic_cast<const ArtifactError::ChecksumFormatError*>(error.get())) {
    const fs::path source = format->file();
    if (!insideCache(location(), source)) return failed(error);
    // An unreadable checksum never stays: dropped, it is fetched again while the budget
    // lasts, and a later run fetches it again instead of failing on it without a request.
    const util::Task<bool> dropped =
        rep_->f.S->schedule(pool(), [self = *this, artifact, source, sumType = format->sumType()] {
          return self.dropUnreadableChecksum(artifact, source, sumType);
        });
    return FileTask(dropped.flatMap([self = *this, artifact, policy, retry, error, opened](bool) {
      if (retry < 1) return failed(error).run();
      return self.filePerPolicy0(artifact, policy, retry - 1, opened).run();
    }));
  }
  if (dynamic_cast<const ArtifactError::ChecksumNotFound*>(error.get()) != nullptr && retry >= 1) {
    return filePerPolicy0(artifact, policy, retry - 1, opened);
  }
  return failed(error);
}

bool FileCache::removeCorruptCopy(const util::Artifact& artifact, const fs::path& file,
                                  const fs::path& sumFile, const std::string& sumType,
                                  const std::string& reason) const {
  // Under the file's lock, and only while the copy still fails its check: a thread or
  // process that held the lock since our check may have put a good copy in place, which
  // must stay. The check computes the digest afresh, since a digest persisted by a
  // concurrent check of the old copy may outlive it.
  return CacheLocks::withLockOr(
      location(), file,
      [&] {
        std::error_code ignored;
        fs::remove(FileDigest::computedFile(file, sumType), ignored);
        const util::Either<ErrorPtr, std::monostate> still =
            checkChecksumBlocking(artifact, sumType);
        if (still ||
            dynamic_cast<const ArtifactError::WrongChecksum*>(still.error().get()) == nullptr) {
          return false;
        }
        fs::remove(file, ignored);
        fs::remove(sumFile, ignored);
        clearAuxiliaryFiles(file);
        logger()->removedCorruptFile(artifact.url(), reason);
        return true;
      },
      [] {
        // Someone is obtaining the file: wait for them, then check what they left.
        std::this_thread::sleep_for(kLockPollPause);
        return std::optional<bool>();
      });
}

bool FileCache::dropUnreadableChecksum(const util::Artifact& artifact, const fs::path& source,
                                       const std::string& sumType) const {
  const fs::path file = localFileOf(artifact);
  const bool header = source == auxiliaryFile(file, sumType);
  // A header value is the artifact's side data, changed under the artifact's lock; a
  // checksum file is a cached file of its own, under its own.
  return CacheLocks::withLockOr(
      location(), header ? file : source,
      [&] {
        // Whoever held the lock may have put a good one in place meanwhile.
        if (!unreadable(*this, source)) return false;
        std::error_code ignored;
        fs::remove(source, ignored);
        if (header) {
          // The checksum file takes over; under the local-first policies it must be
          // fetched before the copy counts as checked.
          const fs::path sumFile = localFile0(checksumUrl(artifact, sumType), location(),
                                              userOf(artifact), localArtifactsShouldBeCached());
          if (insideCache(location(), sumFile) && !fs::exists(sumFile, ignored)) markOwed(sumFile);
        } else {
          FileCache::clearAuxiliaryFiles(source);
          markOwed(source);
        }
        return true;
      },
      [] {
        std::this_thread::sleep_for(kLockPollPause);
        return std::optional<bool>();
      });
}

}  // namespace darezeva::cache
