// The fetching of missing projects: waves of pairs, the plain search in repository
// order, and the search across every repository's listing for "latest.integration".
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/resolution_process.h"
#include "darezeva/version/version_order.h"

namespace darezeva::core {
namespace {

using Messages = std::vector<std::string>;
using Found = Repository::FoundProject;
using Result = ResolutionProcess::FetchResult;
using Lookup = util::EitherT<Messages, Found>;
using Repositories = ResolutionProcess::Repositories;
using Listed = util::Either<std::string, Repository::Listing>;

// One pass over the repositories with one fetch function: each asked in turn until one
// succeeds, the failures' texts collected in repository order.
Lookup get(const Repositories& repositories, const Module& module,
           const version::VersionConstraint& constraint, const Repository::Fetch& fetch) {
  util::Task<Result> result = util::Task<Result>::point(std::unexpected(Messages{}));
  for (const auto& repository : repositories) {
    result = result.flatMap([repository, module, constraint, fetch](const Result& sofar) {
      if (sofar) return util::Task<Result>::point(sofar);
      return repository->findFromVersionConstraint(module, constraint, fetch)
          .run()
          .map([messages = sofar.error()](const util::Either<std::string, Found>& found) -> Result {
            if (found) return Result(*found);
            Messages more = messages;
            more.push_back(found.error());
            return std::unexpected(std::move(more));
          });
    });
  }
  return Lookup(result);
}

// The first pass, then each later fetch function while the result is a failure.
template <class Pass>
Lookup withFallbacks(const Repository::Fetch& fetch, const ResolutionProcess::Fetches& fetchs,
                     const Pass& pass) {
  Lookup result = pass(fetch);
  for (const auto& next : fetchs) {
    result = result.orElse([pass, next] { return pass(next); });
  }
  return result;
}

std::string noLatest(const std::string& origin) {
  return "No latest integration version found in " + origin;
}

// The version to take for "latest.integration" and the repository listing it, or one
// message per repository.
util::Either<Messages, std::pair<version::Version, std::size_t>> versionOrError(
    const std::vector<Listed>& listings, const version::VersionConstraint& constraint) {
  std::vector<std::pair<version::Version, std::size_t>> candidates;
  for (std::size_t i = 0; i < listings.size(); ++i) {
    if (!listings[i]) continue;
    if (auto latest = listings[i]->first.latest(version::Latest::Integration)) {
      candidates.emplace_back(std::move(*latest), i);
    }
  }
  if (candidates.empty()) {
    Messages messages;
    for (const Listed& listing : listings) {
      messages.push_back(listing ? noLatest(listing->second) : listing.error());
    }
    return std::unexpected(std::move(messages));
  }
  const auto chosen = *version::greatestVersion(
      candidates, [](const auto& candidate) -> const version::Version& { return candidate.first; });
  if (constraint.interval().contains(chosen.first)) return chosen;
  Messages messages;
  for (const Listed& listing : listings) {
    if (!listing) {
      messages.push_back(listing.error());
      continue;
    }
    const auto latest = listing->first.latest(version::Latest::Integration);
    if (!latest) {
      messages.push_back(noLatest(listing->second));
    } else if (*latest == chosen.first) {
      messages.push_back("Latest integration " + latest->toString() + " from " + listing->second +
                         " not in " + constraint.interval().repr());
    } else {
      messages.push_back("Latest integration " + latest->toString() + " from " + listing->second +
                         " not retained");
    }
  }
  return std::unexpected(std::move(messages));
}

Lookup latestIntegration(const Repositories& repositories, const Module& module,
                         const version::VersionConstraint& constraint,
                         const Repository::Fetch& fetch, const ResolutionProcess::Fetches& fetchs,
                         const util::Sync& sync) {
  // Each artifact of a listing tries the fetch functions in turn; the last error stays.
  const Repository::Fetch combined = [fetch, fetchs](const util::Artifact& artifact) {
    auto result = fetch(artifact);
    for (const auto& next : fetchs) {
      result = result.orElse([next, artifact] { return next(artifact); });
    }
    return result;
  };
  std::vector<util::Task<Listed>> listings;
  listings.reserve(repositories.size());
  for (const auto& repository : repositories) {
    listings.push_back(repository->versions(module, combined).run());
  }
  return Lookup(
      sync.gather(std::move(listings))
          .flatMap(
              [repositories, module, constraint, fetch, fetchs](const std::vector<Listed>& listed) {
                auto choice = versionOrError(listed, constraint);
                if (!choice) {
                  return util::Task<Result>::point(std::unexpected(choice.error()));
                }
                const auto [version, index] = *choice;
                const auto& repository = repositories[index];
                const auto getLatest = [repositories, repository, module,
                                        version](const Repository::Fetch& f) {
                  return Lookup(repository->find0(module, version, f)
                                    .leftMap([repositories, repository](const std::string& e) {
                                      Messages messages;
                                      for (const auto& other : repositories) {
                                        messages.push_back(*other == *repository ? e : "");
                                      }
                                      return messages;
                                    })
                                    .run());
                };
                return withFallbacks(fetch, fetchs, getLatest).run();
              }));
}

}  // namespace

std::vector<std::vector<ModuleVersion>> ResolutionProcess::uniqueModules(
    const std::vector<ModuleVersion>& pairs) {
  // Groups in the order their modules first appear; entries in the order given.
  OrderedMap<Module, std::vector<ModuleVersion>> groups;
  for (const ModuleVersion& pair : pairs) groups[pair.first].push_back(pair);
  std::vector<ModuleVersion> chosen;
  std::vector<ModuleVersion> others;
  for (const auto& [module, group] : groups) {
    const ModuleVersion& best =
        *version::greatestVersion(group, [](const ModuleVersion& pair) -> const version::Version& {
          return pair.second.compareKey();
        });
    chosen.push_back(best);
    if (group.size() == 1) continue;
    for (const ModuleVersion& pair : group) {
      if (!(pair == best)) others.push_back(pair);
    }
  }
  if (others.empty()) return {pairs};
  std::vector<std::vector<ModuleVersion>> waves = {std::move(chosen)};
  for (auto& wave : uniqueModules(others)) waves.push_back(std::move(wave));
  return waves;
}

util::Task<ResolutionProcess::ResultEntries> ResolutionProcess::fetchAll(
    const std::vector<ModuleVersion>& pairs, const BatchFetch& fetch, const util::Sync& sync) {
  util::Task<ResultEntries> acc = sync.point(ResultEntries{});
  for (auto& wave : uniqueModules(pairs)) {
    acc = acc.flatMap([fetch, wave = std::move(wave)](const ResultEntries& sofar) {
      return fetch(wave).map([sofar](const ResultEntries& entries) {
        ResultEntries all = sofar;
        all.insert(all.end(), entries.begin(), entries.end());
        return all;
      });
    });
  }
  return acc;
}

ResolutionProcess::BatchFetch ResolutionProcess::fetch0(Repositories repositories,
                                                        Repository::Fetch fetch, Fetches fetchs,
                                                        const util::Sync& sync) {
  // Held once: the run hands the function along from step to step, and each copy of it
  // copies only this handle.
  struct Sources {
    Repositories repositories;
    Repository::Fetch fetch;
    Fetches fetchs;
  };
  auto sources = std::make_shared<const Sources>(
      Sources{std::move(repositories), std::move(fetch), std::move(fetchs)});
  return [sources = std::move(sources), sync](const std::vector<ModuleVersion>& wave) {
    const auto& [repositories, fetch, fetchs] = *sources;
    // The pairs are taken one after another by the thread that starts the wave and, for
    // each kPairsPerThread pairs beyond the first ones, by one more thread of the executor,
    // handed its job before the first pair is taken: lookups whose files are local finish
    // without any hand-off of their own, so a wide wave is read and parsed in parallel
    // while a narrow one (most waves) costs no hand-off at all; remote lookups wait on the
    // download engine's pool, never on the thread that started them.
    std::vector<util::Task<ResultEntry>> tasks;
    tasks.reserve(wave.size());
    for (const ModuleVersion& pair : wave) {
      tasks.push_back(
          fetchOne(repositories, pair.first, pair.second, fetch, fetchs, sync)
              .run()
              .map([pair](const FetchResult& result) { return ResultEntry(pair, result); }));
    }
    const std::size_t threads = (wave.size() + kPairsPerThread - 1) / kPairsPerThread;
    if (threads <= 1) return sync.gather(std::move(tasks));
    // A wave spread over the executor is started by one of its own threads, not by a
    // caller's thread that takes part in the run.
    return sync.onExecutorThread(sync.gatherSpread(std::move(tasks), threads - 1));
  };
}

util::EitherT<std::vector<std::string>, Repository::FoundProject> ResolutionProcess::fetchOne(
    const Repositories& repositories, const Module& module,
    const version::VersionConstraint& constraint, const Repository::Fetch& fetch,
    const Fetches& fetchs, const util::Sync& sync) {
  if (constraint.latest() == version::Latest::Integration) {
    return latestIntegration(repositories, module, constraint, fetch, fetchs, sync);
  }
  return withFallbacks(fetch, fetchs,
                       [repositories, module, constraint](const Repository::Fetch& f) {
                         return get(repositories, module, constraint, f);
                       });
}

}  // namespace darezeva::core
