// Resolutions of small graphs held in memory, for the tests of the trees, the conflicts,
// the resolver's error texts and the rules.
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_process.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/core/engine_values.h"
#include "tests/support/in_memory_repository.h"

namespace darezeva::graph::testing {

using core::Dependency;
using core::Module;
using core::Project;
using core::Resolution;
using core::testing::dep;
using core::testing::mod;
using core::testing::vc;

// org:name at `version`, with the configurations of a descriptor (default extends
// runtime, runtime extends compile), whose compile configuration brings in
// `dependencies`; `relocated` marks its descriptor as a relocation.
inline Project projectOf(const std::string& org, const std::string& name,
                         const std::string& version, std::vector<Dependency> dependencies = {},
                         bool relocated = false) {
  Project::DependencyEntries entries;
  for (Dependency& d : dependencies)
    entries.emplace_back(core::testing::cfg("compile"), std::move(d));
  const Project p =
      core::testing::project(org, name, version)
          .withConfigurations({{core::Configuration("default"), {core::Configuration("runtime")}},
                               {core::Configuration("runtime"), {core::Configuration("compile")}},
                               {core::Configuration("compile"), {}}})
          .withDependencies0(std::move(entries));
  if (!relocated) return p;
  return Project::apply(p.module(), p.version0(), p.dependencies0(), p.configurations(),
                        p.parent0(), p.dependencyManagement0(), p.properties(), p.profiles(),
                        p.versions(), p.snapshotVersioning(), p.packagingOpt(), true,
                        p.actualVersionOpt0(), p.publications0(), p.info(), p.overrides(),
                        p.variants(), p.variantPublications());
}

// The final resolution of `roots` over a repository of `projects`, run to its end.
inline Resolution resolve(const std::vector<Dependency>& roots,
                          const std::vector<Project>& projects,
                          const Resolution& start = Resolution::apply()) {
  test_support::InMemoryRepository::Builder builder("graph");
  for (const Project& p : projects) builder.project(p);
  const core::ResolutionProcess::Repositories repositories = {builder.build()};
  const core::Repository::Fetch fetch = [](const util::Artifact& artifact) {
    return util::EitherT<std::string, std::string>::FromEither::apply(
        std::unexpected("no file " + artifact.url()));
  };
  static platform::ThreadPool pool(2, platform::ThreadFactory("graph-test"),
                                   std::chrono::minutes(1));
  return core::ResolutionProcess::apply(start.withRootDependencies(roots))
      .run0(core::ResolutionProcess::fetch0(repositories, fetch, {}), -1)
      .unsafeRun(pool);
}

}  // namespace darezeva::graph::testing
