/*
 * Turns a few numbers into projects, root dependencies and an edge count. Small helpers make the
 * modules, dependencies and parent links, and each public function joins them into one shape.
 * layeredGraph draws all its random choices from one seeded generator, so their order matters: a
 * draw added, dropped or moved shifts the later ones and gives another graph for the same seed.
 */
#include "tests/support/synthetic_graph.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/module.h"
#include "tests/support/projects.h"

namespace test_support {

using namespace darezeva::core;
using darezeva::version::Version;
using darezeva::version::VersionConstraint;

namespace {

constexpr const char* kOrg = "org.bench";

Module benchModule(const std::string& name) { return module(kOrg, name); }

// The version goes in as written, so it may also be empty, to be filled in by dependency
// management, or a "${…}" property.
Dependency dependencyOn(const Module& target, const std::string& version,
                        const MinimizedExclusions& exclusions = MinimizedExclusions::empty()) {
  return Dependency::apply(target, VersionConstraint::Lazy(version),
                           VariantSelector::ConfigurationBased(Configuration("")), exclusions,
                           Publication::empty(), false, true);
}

// Copies p field by field and replaces only the parent, whose version is "1" because
// parentProjects makes its projects at that version.
Project withParent(const Project& p, const Module& parent) {
  return Project::apply(p.module(), p.version0(), p.dependencies0(), p.configurations(),
                        Project::Parent(parent, Version("1")), p.dependencyManagement0(),
                        p.properties(), p.profiles(), p.versions(), p.snapshotVersioning(),
                        p.packagingOpt(), p.relocated(), p.actualVersionOpt0(), p.publications0(),
                        p.info(), p.overrides(), p.variants(), p.variantPublications());
}

// The projects of a chain of `depth` parents "<name>-1" (nearest) to "<name>-<depth>",
// the farthest defining `properties`.
std::vector<Project> parentProjects(const std::string& name, int depth,
                                    const Project::Properties& properties) {
  std::vector<Project> out;
  // With depth 3, "-1" names "-2" as its parent, "-2" names "-3", and "-3" alone carries the
  // properties; depth 0 gives no projects, and the properties are defined nowhere.
  for (int level = 1; level <= depth; ++level) {
    Project p = mavenLikeProject(benchModule(name + "-" + std::to_string(level)), "1", {});
    if (level < depth) {
      p = withParent(p, benchModule(name + "-" + std::to_string(level + 1)));
    } else {
      p = p.withProperties(properties);
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

SyntheticGraph layeredGraph(const LayeredShape& shape) {
  std::mt19937_64 random(shape.seed);
  const auto chance = [&](double share) {
    return std::uniform_real_distribution<double>(0.0, 1.0)(random) < share;
  };
  // The division rounds down and the last layer takes the rest: 10 modules in 4 layers make 2 per
  // layer, so modules 0 to 5 fill three layers and 6 to 9 the last. The number of layers must not
  // be 0.
  const int perLayer = std::max(1, shape.modules / shape.layers);
  const auto layerOf = [&](int i) { return std::min(i / perLayer, shape.layers - 1); };
  std::vector<Module> modules;
  std::vector<bool> twoVersions;
  // Settled for all modules first, because edges point to later modules and must know whether
  // version "2" of them exists.
  for (int i = 0; i < shape.modules; ++i) {
    modules.push_back(benchModule("m" + std::to_string(i)));
    twoVersions.push_back(chance(shape.conflictShare));
  }
  constexpr int kParentChains = 4;
  SyntheticGraph graph;
  for (int chain = 0; chain < kParentChains; ++chain) {
    for (Project& p : parentProjects("parent" + std::to_string(chain), shape.parentDepth,
                                     {{"dep.version", "1"}})) {
      graph.projects.push_back(std::move(p));
    }
  }

  for (int i = 0; i < shape.modules; ++i) {
    const int layer = layerOf(i);
    const bool inherits = chance(shape.parentShare);
    // An importing module has a BOM of its own that manages exactly its dependencies, so
    // the overrides a BOM hands down stay as small as a module's fan-out.
    const bool importsBom = chance(shape.bomShare);
    std::vector<Dependency> dependencies;
    Project::DependencyEntries managed;
    if (layer + 1 < shape.layers) {
      // Targets come after module i, so no cycle can form. With 125 per layer and 1000 modules,
      // layer 0 picks from 125 to 374 and layer 6 from 875 to 999; with fewer modules than layers
      // the range can be empty.
      const int first = (layer + 1) * perLayer;
      const int last = std::min(shape.modules, (layer + 3) * perLayer) - 1;
      for (int edge = 0; edge < shape.fanOut && first <= last; ++edge) {
        const int target =
            first + static_cast<int>(random() % static_cast<std::uint64_t>(last - first + 1));
        std::string version = twoVersions[target] && chance(0.5) ? "2" : "1";
        // A BOM takes precedence over an inherited property. The property stands for "1" alone, so
        // an inheriting module writes "2" out.
        if (importsBom) {
          managed.emplace_back(Variant::Configuration(Configuration("")),
                               dependencyOn(modules[target], version));
          version = "";
        } else if (inherits && version == "1") {
          version = "${dep.version}";
        }
        MinimizedExclusions exclusions = MinimizedExclusions::empty();
        if (chance(shape.exclusionShare)) {
          ExclusionSet excluded;
          excluded.emplace(Organization(kOrg),
                           ModuleName("m" + std::to_string(random() % shape.modules)));
          exclusions = MinimizedExclusions::apply(excluded);
        }
        dependencies.push_back(dependencyOn(modules[target], version, exclusions));
      }
    }
    // The list counts once even when both versions of the module declare it, and a target drawn
    // twice counts twice; parent and import links do not count.
    graph.edges += dependencies.size();
    const Module bom = benchModule("bom" + std::to_string(i));
    if (importsBom) {
      graph.projects.push_back(
          emptyProject(bom, "1").withDependencyManagement0(std::move(managed)));
    }
    for (const char* version : {"1", "2"}) {
      if (std::string(version) == "2" && !twoVersions[i]) continue;
      Project p = mavenLikeProject(modules[i], version, dependencies);
      if (inherits) {
        p = withParent(p, benchModule("parent" + std::to_string(i % kParentChains) + "-1"));
      }
      if (importsBom) {
        p = p.withDependencyManagement0(
            {{Variant::Configuration(Configuration("import")), dependencyOn(bom, "1")}});
      }
      graph.projects.push_back(std::move(p));
    }
    // Every module exists at "1", so a root asks for a version that is there.
    if (layer == 0) graph.roots.push_back(dependencyOn(modules[i], "1"));
  }
  return graph;
}

SyntheticGraph chainGraph(int depth) {
  SyntheticGraph graph;
  // Depth 3 gives c0 to c1 to c2 and 2 edges; the last module has no dependencies.
  for (int i = 0; i < depth; ++i) {
    std::vector<Dependency> next;
    if (i + 1 < depth) next.push_back(dependencyOn(benchModule("c" + std::to_string(i + 1)), "1"));
    graph.edges += next.size();
    graph.projects.push_back(mavenLikeProject(benchModule("c" + std::to_string(i)), "1", next));
  }
  graph.roots.push_back(dependencyOn(benchModule("c0"), "1"));
  return graph;
}

SyntheticGraph fanInGraph(int width, int versions) {
  SyntheticGraph graph;
  const Module lib = benchModule("lib");
  std::vector<Dependency> all;
  // With width 5 and versions 3, f0 to f4 ask for lib at 1, 2, 3, 1 and 2, a conflict the resolver
  // has to settle; versions must not be 0.
  for (int i = 0; i < width; ++i) {
    const Module m = benchModule("f" + std::to_string(i));
    graph.projects.push_back(
        mavenLikeProject(m, "1", {dependencyOn(lib, std::to_string(i % versions + 1))}));
    all.push_back(dependencyOn(m, "1"));
  }
  for (int v = 1; v <= versions; ++v) {
    graph.projects.push_back(mavenLikeProject(lib, std::to_string(v), {}));
  }
  // One edge from app to each module and one from each module to lib: 10 for width 5.
  graph.edges = all.size() + static_cast<std::size_t>(width);
  graph.projects.push_back(mavenLikeProject(benchModule("app"), "1", all));
  graph.roots.push_back(dependencyOn(benchModule("app"), "1"));
  return graph;
}

SyntheticGraph parentChainGraph(int depth) {
  SyntheticGraph graph;
  // The app names "p-1" as its parent, so depth must be at least 1 for that project and the
  // property to exist.
  graph.projects = parentProjects("p", depth, {{"lib.version", "3"}});
  graph.projects.push_back(
      withParent(mavenLikeProject(benchModule("app"), "1",
                                  {dependencyOn(benchModule("lib"), "${lib.version}")}),
                 benchModule("p-1")));
  graph.projects.push_back(mavenLikeProject(benchModule("lib"), "3", {}));
  graph.edges = 1;
  graph.roots.push_back(dependencyOn(benchModule("app"), "1"));
  return graph;
}

SyntheticGraph importChainGraph(int depth) {
  SyntheticGraph graph;
  const auto importOf = [](int level) {
    return Project::DependencyEntries{
        {Variant::Configuration(Configuration("import")),
         dependencyOn(benchModule("bom" + std::to_string(level)), "1")}};
  };
  for (int level = 1; level <= depth; ++level) {
    Project bom = emptyProject(benchModule("bom" + std::to_string(level)), "1");
    bom = level < depth ? bom.withDependencyManagement0(importOf(level + 1))
                        : bom.withDependencyManagement0({{Variant::Configuration(Configuration("")),
                                                          dependencyOn(benchModule("lib"), "3")}});
    graph.projects.push_back(std::move(bom));
  }
  // The empty version leaves lib's version to the import chain, which has to be followed to its
  // last BOM to find "3".
  graph.projects.push_back(
      mavenLikeProject(benchModule("app"), "1", {dependencyOn(benchModule("lib"), "")})
          .withDependencyManagement0(importOf(1)));
  graph.projects.push_back(mavenLikeProject(benchModule("lib"), "3", {}));
  graph.edges = 1;
  graph.roots.push_back(dependencyOn(benchModule("app"), "1"));
  return graph;
}

}  // namespace test_support
