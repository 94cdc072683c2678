// The file operation: an artifact through the cache policies, the credentials, the
// download engine, the checksum choice and validation, and the recovery from corrupt
// copies.
#include <stdexcept>
#include <system_error>
#include <thread>

#include "darezeva/cache/cache_locks.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/file_digest.h"
#include "darezeva/cache/internal/downloader.h"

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

}  // namespace

util::Task<std::vector<internal::DownloadResult>> FileCache::download(
    const util::Artifact& artifact, CachePolicy policy) const {
  const util::Task<std::vector<credentials::DirectCredentials>> allCredentials =
      rep_->S_->delay([self = *this] { return self.allCredentials0(); });
  // The record's retry count goes where the engine carries its TLS retry count; the
  // engine takes its own retry record from the process-wide settings.
  return internal::Downloader::apply(
             artifact, policy, rep_->location_, rep_->actualChecksums_, allCredentials,
             rep_->logger_, rep_->pool_, rep_->ttl_, rep_->localArtifactsShouldBeCached_,
             rep_->followHttpToHttps_, rep_->followHttpsToHttp_, rep_->maxRedirections_,
             rep_->retry_, rep_->sslSocketFactoryOpt_, rep_->hostnameVerifierOpt_,
             rep_->bufferSize_, rep_->classLoaders_, rep_->clock_.function(), *rep_->S_)
      .withUrlCheck(rep_->urlCheck_)
      .download();
}

util::EitherT<FileCache::ErrorPtr, std::monostate> FileCache::ensureLoggerIsInitialized() const {
  using Result = util::Either<ErrorPtr, std::monostate>;
  return util::EitherT<ErrorPtr, std::monostate>(
      rep_->S_->map(rep_->S_->point(std::monostate{}), [logger = rep_->logger_](std::monostate) {
        logger->checkInitialized();
        return Result(std::monostate{});
      }));
}

FileTask FileCache::file(const util::Artifact& artifact) const {
  return file(artifact, rep_->retry_);
}

FileTask FileCache::file(const util::Artifact& artifact, std::int32_t retry) const {
  if (rep_->cachePolicies_.empty()) {
    return FileTask(util::Task<FileResult>::fail(std::make_exception_ptr(
        std::invalid_argument("a file cache needs at least one cache policy"))));
  }
  FileTask chain = filePerPolicy(artifact, rep_->cachePolicies_.front(), retry);
  for (std::size_t i = 1; i < rep_->cachePolicies_.size(); ++i) {
    chain = chain.orElse([self = *this, artifact, policy = rep_->cachePolicies_[i], retry] {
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
                                  std::int32_t retry) const {
  // On the run's executor, without a hand-off: the credentials are read once per record.
  const util::Task<util::Artifact> settled = rep_->S_->map(
      rep_->S_->point(std::monostate{}),
      [self = *this, artifact](std::monostate) { return self.settledArtifact(artifact); });
  return FileTask(settled.flatMap([self = *this, policy, retry](const util::Artifact& a) {
    return self.filePerPolicy0(a, policy, retry).run();
  }));
}

FileTask FileCache::filePerPolicy0(const util::Artifact& artifact, CachePolicy policy,
                                   std::int32_t retry) const {
  const FileCache self = *this;
  const FileTask checked(
      download(artifact, policy)
          .flatMap([self, artifact](const std::vector<internal::DownloadResult>& results) {
            return self.checkedFile(artifact, results).run();
          }));
  return checked.leftFlatMap([self, artifact, policy, retry](const ErrorPtr& error) {
    return self.recover(artifact, policy, retry, error);
  });
}

FileTask FileCache::checkedFile(const util::Artifact& artifact,
                                const std::vector<internal::DownloadResult>& results) const {
  if (results.empty()) {
    return FileTask(util::Task<FileResult>::fail(
        std::make_exception_ptr(std::logic_error("the download engine gave no result"))));
  }
  const internal::DownloadResult& main = results.front();
  if (main.errorOpt) return failed(*main.errorOpt);
  OutcomesByUrl outcomes;
  for (const internal::DownloadResult& result : results) {
    outcomes.emplace(result.url, result.errorOpt);
  }
  const std::vector<ChecksumCandidate> candidates =
      checksumCandidates(artifact, rep_->checksums_, outcomes);
  const std::optional<ChecksumCandidate> chosen = chooseChecksum(candidates);
  if (!chosen) {
    return failed(std::make_shared<ArtifactError::ChecksumErrors>(checksumErrors(candidates)));
  }
  if (!chosen->sumType) return FileTask::point(main.file);
  return validateChecksum(artifact, *chosen->sumType).map([file = main.file](std::monostate) {
    return file;
  });
}

FileTask FileCache::recover(const util::Artifact& artifact, CachePolicy policy, std::int32_t retry,
                            const ErrorPtr& error) const {
  if (const auto* wrong = dynamic_cast<const ArtifactError::WrongChecksum*>(error.get())) {
    const fs::path file = localFileOf(artifact);
    const fs::path sumFile = wrong->sumFile();
    if (retry < 1 || !insideCache(rep_->location_, file) ||
        !insideCache(rep_->location_, sumFile)) {
      return failed(error);
    }
    const util::Task<bool> removed = rep_->S_->schedule(
        rep_->pool_, [self = *this, artifact, file, sumFile, sumType = wrong->sumType(),
                      reason = std::string(error->what())] {
          return self.removeCorruptCopy(artifact, file, sumFile, sumType, reason);
        });
    return FileTask(removed.flatMap([self = *this, artifact, policy, retry](bool) {
      return self.filePerPolicy0(artifact, policy, retry - 1).run();
    }));
  }
  if (dynamic_cast<const ArtifactError::ChecksumNotFound*>(error.get()) != nullptr && retry >= 1) {
    return filePerPolicy0(artifact, policy, retry - 1);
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
      rep_->location_, file,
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
        rep_->logger_->removedCorruptFile(artifact.url(), reason);
        return true;
      },
      [] {
        // Someone is obtaining the file: wait for them, then check what they left.
        std::this_thread::sleep_for(kLockPollPause);
        return std::optional<bool>();
      });
}

}  // namespace darezeva::cache
