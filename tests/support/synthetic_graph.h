// Synthetic dependency graphs for the resolver's benchmarks and determinism tests: the
// projects to serve from an in-memory repository, the root dependencies, and the number
// of dependency edges the projects declare. Every graph is a pure function of its shape
// (and seed), so two calls give the same projects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "darezeva/core/dependency.h"
#include "darezeva/core/project.h"

namespace test_support {

struct SyntheticGraph {
  std::vector<darezeva::core::Project> projects;
  std::vector<darezeva::core::Dependency> roots;
  std::size_t edges = 0;
};

// A layered graph: `modules` modules "org.bench:m<i>" spread evenly over `layers` layers,
// the first layer's modules being the roots, every other module depending on `fanOut`
// modules of the next one or two layers (chosen at random). A share of the modules exists
// at versions "1" and "2" and is asked for at either (`conflictShare`); a share inherits
// from one of a few parent chains of `parentDepth` projects and writes its dependencies'
// versions as "${…}" properties its farthest parent defines (`parentShare`); a share
// imports a bill of materials of its own and leaves its dependencies' versions to it
// (`bomShare`); a share of the edges excludes some module (`exclusionShare`).
struct LayeredShape {
  int modules = 1000;
  int layers = 8;
  int fanOut = 4;
  double conflictShare = 0.1;
  double parentShare = 0.2;
  int parentDepth = 3;
  double bomShare = 0.05;
  double exclusionShare = 0.05;
  std::uint64_t seed = 1;
};
[[nodiscard]] SyntheticGraph layeredGraph(const LayeredShape& shape);

// One root and a chain of `depth` modules, each depending on the next.
[[nodiscard]] SyntheticGraph chainGraph(int depth);

// One root depending on `width` modules, module i depending on "org.bench:lib" at version
// i % versions + 1.
[[nodiscard]] SyntheticGraph fanInGraph(int width, int versions);

// One root whose project has a chain of `depth` parents, the farthest defining the
// version property of the root's one dependency.
[[nodiscard]] SyntheticGraph parentChainGraph(int depth);

// One root whose project imports a bill of materials that imports the next, `depth` of
// them in a chain, the last managing the version of the root's one dependency.
[[nodiscard]] SyntheticGraph importChainGraph(int depth);

}  // namespace test_support
