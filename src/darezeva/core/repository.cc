#include "darezeva/core/repository.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace darezeva::core {
namespace {

using ProjectLookup = Repository::ProjectLookup;

ProjectLookup failed(std::string message) {
  return ProjectLookup::FromEither::apply(std::unexpected(std::move(message)));
}

// One run of the interval path: the candidates, and the messages of those that failed so
// far. The messages are gathered in a vector made afresh for each run of the lookup;
// candidates are tried strictly one after another, each after the previous one's task
// has completed, so the steps never touch it at once.
struct CandidateRun {
  std::shared_ptr<const Repository> repository;
  Module module;
  Repository::Fetch fetch;
  std::vector<version::Version> candidates;
  std::vector<std::string> failures;
};

// The messages gathered, the last one first, joined by "\n".
std::string joinedLatestFirst(const std::vector<std::string>& failures) {
  std::string out;
  for (auto it = failures.rbegin(); it != failures.rend(); ++it) {
    if (it != failures.rbegin()) out += '\n';
    out += *it;
  }
  return out;
}

// Tries candidate `next` and, when it fails, the ones after it.
ProjectLookup tryFrom(const std::shared_ptr<CandidateRun>& run, std::size_t next) {
  return run->repository->find0(run->module, run->candidates[next], run->fetch)
      .leftFlatMap([run, next](const std::string& message) {
        run->failures.push_back(message);
        if (next + 1 == run->candidates.size()) return failed(joinedLatestFirst(run->failures));
        return tryFrom(run, next + 1);
      });
}

}  // namespace

Repository::ProjectLookup Repository::findFromVersionConstraint(
    const Module& module, const version::VersionConstraint& constraint, const Fetch& fetch) const {
  const version::VersionInterval& interval = constraint.interval();

  if (const std::optional<version::Latest>& latest = constraint.latest()) {
    auto self = std::dynamic_pointer_cast<const Repository>(shared_from_this());
    return versions(module, fetch)
        .flatMap([self, module, fetch, interval, marker = *latest](const Listing& listing) {
          const std::optional<version::Version> pick = listing.first.latest(marker);
          if (pick && interval.contains(*pick)) return self->find0(module, *pick, fetch);
          return failed("No version for " + marker.asString() + " available in " + interval.repr());
        });
  }

  if (const std::optional<version::Version>& preferred = constraint.preferred()) {
    return find0(module, *preferred, fetch);
  }

  auto self = std::dynamic_pointer_cast<const Repository>(shared_from_this());
  return versions(module, fetch).flatMap([self, module, fetch, interval](const Listing& listing) {
    auto run = std::make_shared<CandidateRun>(CandidateRun{self, module, fetch, {}, {}});
    for (const version::Version& candidate : listing.first.candidatesInInterval(interval)) {
      run->candidates.push_back(candidate);
    }
    if (run->candidates.empty()) return failed("No version available in " + interval.repr());
    return tryFrom(run, 0);
  });
}

util::Artifact Repository::ArtifactExtensions::withDefaultChecksums(
    const util::Artifact& artifact) {
  util::Artifact::ChecksumUrls urls = artifact.checksumUrls();
  urls.insert_or_assign("MD5", artifact.url() + ".md5");
  urls.insert_or_assign("SHA-1", artifact.url() + ".sha1");
  urls.insert_or_assign("SHA-256", artifact.url() + ".sha256");
  return artifact.withChecksumUrls(std::move(urls));
}

util::Artifact Repository::ArtifactExtensions::withDefaultSignature(
    const util::Artifact& artifact) {
  const util::Artifact signature = withDefaultChecksums(util::Artifact::apply(
      artifact.url() + ".asc", {}, {}, artifact.changing(), true, artifact.authentication()));
  util::Artifact::Extra extra = artifact.extra();
  extra.insert_or_assign("sig", signature);
  return artifact.withExtra(std::move(extra));
}

util::Artifact Repository::ArtifactExtensions::signedWithDefaultChecksums(
    std::string url, bool changing, const std::optional<util::Authentication>& authentication) {
  // Emplaced: the entries of a list would be copied into the map.
  const auto checksumsOf = [](const std::string& of) {
    util::Artifact::ChecksumUrls urls;
    urls.emplace_hint(urls.end(), "MD5", of + ".md5");
    urls.emplace_hint(urls.end(), "SHA-1", of + ".sha1");
    urls.emplace_hint(urls.end(), "SHA-256", of + ".sha256");
    return urls;
  };
  std::string signatureUrl = url + ".asc";
  util::Artifact::ChecksumUrls signatureChecksums = checksumsOf(signatureUrl);
  util::Artifact signature = util::Artifact::apply(
      std::move(signatureUrl), std::move(signatureChecksums), {}, changing, true, authentication);
  util::Artifact::ChecksumUrls checksums = checksumsOf(url);
  return util::Artifact::apply(std::move(url), std::move(checksums),
                               {{"sig", std::move(signature)}}, changing, false, authentication);
}

}  // namespace darezeva::core
