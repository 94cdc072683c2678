/*
 * Chains a resolve request and an artifacts request into one task and pairs their results. The
 * with-methods change a copy and leave the original as it was. The artifacts request receives its
 * resolution only inside the task, once resolving has produced one.
 */
#include "darezeva/fetch.h"

#include <unordered_set>

namespace darezeva {

std::vector<std::filesystem::path> Fetch::Result::files() const {
  std::vector<std::filesystem::path> out;
  std::unordered_set<std::string> seen;
  for (const auto& [artifact, file] : artifacts()) {
    // Duplicates are found by the path's text, and the first occurrence keeps its place: a, b, a
    // gives a, b.
    if (seen.insert(file.string()).second) out.push_back(file);
  }
  return out;
}

std::string Fetch::Result::toString() const {
  const std::string artifacts = artifacts_.toString();  // "Result(detailed, extra)"
  // Skips the seven characters of "Result(" and keeps the closing parenthesis, so "Result(d, e)"
  // contributes "d, e)".
  return "Result(" + resolution_.toString() + ", " + artifacts.substr(7);
}

Fetch Fetch::apply(cache::FileCache cache) {
  // The cache is copied here first, because the next line moves it away.
  Artifacts artifacts = Artifacts::apply(cache);
  return Fetch(Resolve::apply(std::move(cache)), std::move(artifacts));
}

Fetch Fetch::withDependencies(Resolve::Dependencies dependencies) const {
  Fetch copy = *this;
  copy.resolve_ = resolve_.withDependencies(std::move(dependencies));
  return copy;
}

Fetch Fetch::withRepositories(Resolve::Repositories repositories) const {
  Fetch copy = *this;
  copy.resolve_ = resolve_.withRepositories(std::move(repositories));
  return copy;
}

util::Task<Fetch::Result> Fetch::ioResult() const {
  const Artifacts artifacts = artifacts_;
  const util::Sync& sync = resolve_.sync();
  return sync.bind(resolve_.io(), [artifacts, &sync](const core::Resolution& resolution) {
    return sync.map(artifacts.withResolutions({resolution}).ioResult(),
                    [resolution](const Artifacts::Result& result) {
                      return Result(resolution, result.fullDetailedArtifacts0(),
                                    result.fullExtraArtifacts());
                    });
  });
}

std::string Fetch::toString() const {
  return "Fetch(" + resolve_.toString() + ", " + artifacts_.toString() + ", " +
         (fetchCacheOpt_ ? "Some(" + *fetchCacheOpt_ + ")" : std::string("None")) + ")";
}

std::ostream& operator<<(std::ostream& out, const Fetch& fetch) { return out << fetch.toString(); }

}  // namespace darezeva
