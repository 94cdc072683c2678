// Checksum validation of cached files and the choice of the checksum to validate.
#include <cerrno>
#include <system_error>

#include "darezeva/cache/cache_checksum.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/file_digest.h"
#include "darezeva/cache/internal/downloader.h"
#include "darezeva/cache/missing_file.h"
#include "platform/io_error.h"
#include "platform/unicode.h"

namespace darezeva::cache {

namespace fs = std::filesystem;

namespace {

// Something else than a regular file planted under a source's name (a FIFO, a folder)
// is no source: reading it could block or fail for reasons unrelated to checksums.
bool isSource(const fs::path& file) {
  std::error_code error;
  return fs::is_regular_file(file, error);
}

}  // namespace

std::string FileCache::checksumUrl(const util::Artifact& artifact, const std::string& sumType) {
  const auto named = artifact.checksumUrls().find(sumType);
  if (named != artifact.checksumUrls().end()) return named->second;
  std::string suffix = platform::toLowerCase(sumType);
  std::erase(suffix, '-');
  return artifact.url() + "." + suffix;
}

util::EitherT<FileCache::ErrorPtr, std::monostate> FileCache::validateChecksum(
    const util::Artifact& artifact, const std::string& sumType) const {
  using Result = util::Either<ErrorPtr, std::monostate>;
  const auto onThePool = [self = *this, artifact, sumType] {
    return self.checkChecksumBlocking(artifact, sumType);
  };
  if (internal::Downloader::usedInPlace(artifact.url(), rep_->f.transfer)) {
    return util::EitherT<ErrorPtr, std::monostate>(rep_->f.S->schedule(pool(), onThePool));
  }
  // A copy in the cache mostly has its digest kept, by the transfer that wrote it or by
  // an earlier check: the check is then a few small reads, made on the run's executor
  // instead of handed to the pool and back. A digest still to compute (a pass over the
  // whole file) is the pool's.
  return util::EitherT<ErrorPtr, std::monostate>(rep_->f.S->point(std::monostate{}).flatMap(
      [self = *this, artifact, sumType, onThePool](std::monostate) {
        if (std::optional<Result> checked = self.checkChecksum(artifact, sumType, false)) {
          return util::Task<Result>::point(std::move(*checked));
        }
        return self.rep_->f.S->schedule(self.pool(), onThePool);
      }));
}

util::Either<FileCache::ErrorPtr, std::monostate> FileCache::checkChecksumBlocking(
    const util::Artifact& artifact, const std::string& sumType) const {
  return *checkChecksum(artifact, sumType, true);
}

std::optional<util::Either<FileCache::ErrorPtr, std::monostate>> FileCache::checkChecksum(
    const util::Artifact& artifact, const std::string& sumType, bool mayComputeDigest) const {
  using Result = util::Either<ErrorPtr, std::monostate>;
  const fs::path file = localFileOf(artifact);
  // The value the server sent in a header comes first; then the checksum file, fetched
  // from the URL the artifact names or from the derived one beside it.
  std::optional<fs::path> source;
  const fs::path header = auxiliaryFile(file, sumType);
  if (isSource(header)) {
    source = header;
  } else {
    const fs::path sumFile = localFile0(checksumUrl(artifact, sumType), location(),
                                        userOf(artifact), localArtifactsShouldBeCached());
    if (isSource(sumFile)) source = sumFile;
  }
  if (!source) {
    return std::unexpected(
        std::make_shared<ArtifactError::ChecksumNotFound>(sumType, file.string()));
  }
  // A copy or checksum file that another process removes as corrupt between the test
  // above and the reads below is no longer there to check.
  const auto gone = [&] {
    return std::unexpected(
        std::make_shared<ArtifactError::ChecksumNotFound>(sumType, file.string()));
  };
  std::optional<ChecksumValue> expected;
  try {
    expected = CacheChecksum::parseRawChecksum(readAllBytes(*source));
  } catch (const platform::IoError& failure) {
    if (failure.code().value() != ENOENT) throw;
    return gone();
  }
  if (!expected) {
    return std::unexpected(
        std::make_shared<ArtifactError::ChecksumFormatError>(sumType, source->string()));
  }
  std::optional<ChecksumValue> actual;
  try {
    actual = mayComputeDigest
                 ? FileDigest::persistedDigest(location(), sumType, file, rep_->readRetry)
                 : FileDigest::keptDigest(location(), sumType, file, rep_->readRetry);
    if (!actual) return std::nullopt;
  } catch (const DigestNotKeptError& failure) {
    return std::unexpected(
        std::make_shared<ArtifactError::DownloadError>(failure.what(), std::current_exception()));
  } catch (const platform::IoError& failure) {
    if (failure.code().value() != ENOENT) throw;
    return gone();
  }
  if (*actual == *expected) return Result(std::monostate{});
  return std::unexpected(std::make_shared<ArtifactError::WrongChecksum>(
      sumType, actual->hex(), expected->hex(), file.string(), source->string()));
}

std::vector<FileCache::ChecksumCandidate> FileCache::checksumCandidates(
    const util::Artifact& artifact, const std::vector<std::optional<std::string>>& checksums,
    const OutcomesByUrl& outcomes) {
  std::vector<ChecksumCandidate> candidates;
  candidates.reserve(checksums.size());
  for (const std::optional<std::string>& sumType : checksums) {
    if (!sumType) {
      candidates.push_back(ChecksumCandidate{});
      continue;
    }
    ChecksumCandidate candidate{sumType, checksumUrl(artifact, *sumType), {}};
    const auto found = outcomes.find(candidate.url);
    if (found != outcomes.end()) {
      candidate.outcome = found->second
                              ? ChecksumOutcome{ChecksumOutcome::Kind::kFailed, *found->second}
                              : ChecksumOutcome{ChecksumOutcome::Kind::kObtained, nullptr};
    }
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::optional<FileCache::ChecksumCandidate> FileCache::chooseChecksum(
    const std::vector<ChecksumCandidate>& candidates) {
  bool mayGoUnchecked = true;
  for (const ChecksumCandidate& candidate : candidates) {
    if (!candidate.sumType) {
      if (mayGoUnchecked) return candidate;
      continue;
    }
    if (candidate.outcome.kind == ChecksumOutcome::Kind::kObtained) return candidate;
    if (candidate.outcome.kind == ChecksumOutcome::Kind::kFailed &&
        !isNoSuchFile(*candidate.outcome.error)) {
      mayGoUnchecked = false;
    }
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> FileCache::checksumErrors(
    const std::vector<ChecksumCandidate>& candidates) {
  std::vector<std::pair<std::string, std::string>> errors;
  for (const ChecksumCandidate& candidate : candidates) {
    if (!candidate.sumType) continue;
    std::string reason = candidate.outcome.kind == ChecksumOutcome::Kind::kFailed
                             ? std::string(candidate.outcome.error->what())
                             : candidate.url + " not downloaded";
    errors.emplace_back(*candidate.sumType, std::move(reason));
  }
  return errors;
}

}  // namespace darezeva::cache
