/*
 * Builds projects directly from values: emptyProject passes an empty value for everything but
 * module and version, and mavenLikeProject puts configurations and dependencies on top of that.
 */
#include "tests/support/projects.h"

#include <optional>

namespace test_support {

using namespace darezeva::core;

Project emptyProject(const Module& module, std::string_view version) {
  return Project::apply(module, darezeva::version::Version(version), {}, {}, std::nullopt, {}, {},
                        {}, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, {},
                        Info::empty(), Overrides::empty(), {}, {});
}

Project mavenLikeProject(const Module& module, std::string_view version,
                         const std::vector<Dependency>& dependencies) {
  const Configuration compile("compile"), runtime("runtime");
  Project::DependencyEntries entries;
  entries.reserve(dependencies.size());
  for (const Dependency& dependency : dependencies) {
    // Declared in compile alone; the other configurations reach it by inclusion, default for
    // instance through runtime and then compile.
    entries.emplace_back(Variant::Configuration(compile), dependency);
  }
  // Each pair is a configuration and the ones it includes directly, so compile, with an empty
  // list, ends every chain.
  return emptyProject(module, version)
      .withConfigurations({{compile, {}},
                           {runtime, {compile}},
                           {Configuration("default"), {runtime}},
                           {Configuration("test"), {runtime}}})
      .withDependencies0(std::move(entries));
}

Module module(std::string_view organization, std::string_view name) {
  return Module::apply(Organization(organization), ModuleName(name));
}

}  // namespace test_support
