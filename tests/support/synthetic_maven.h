// Synthetic Maven repositories as files (POMs and version listings, by path under the
// repository root), for the resolver's differential tests and scale benchmarks: the same
// documents can be served from memory to our engine and written to a folder for another
// resolver. Every repository is a pure function of its shape and seed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_support {

struct MavenFiles {
  // Path under the root ("org/x/a/1.0/a-1.0.pom", "org/x/a/maven-metadata.xml") to text.
  std::map<std::string, std::string> files;
  // The root modules as "group:artifact:version".
  std::vector<std::string> roots;
  // How many modules (parents and imported BOMs excluded) the repository holds.
  int modules = 0;
};

// A repository of `modules` modules "org.scale:m<i>" at version 1: module i depends on
// module i + 1 (a spine, so every module is reachable from m0) and on three random later
// modules within the next tenth of the repository. Ten parents "org.scale:parent<j>",
// each inherited by a run of a thirtieth of the modules (a third in all), manage those
// siblings; an inheriting module leaves its siblings' versions to its parent. The only
// root is m0.
[[nodiscard]] MavenFiles inheritedManagementRepository(int modules, std::uint64_t seed);

// A small random repository for differential tests: a handful of modules at one to three
// versions, parents (some with parents of their own) with properties and dependency
// management, imported bills of materials, versions written plainly, as properties, left
// to management or as ranges, exclusions (in two thirds of the seeds: those that are not
// a multiple of 3), optional and scoped dependencies, profiles
// active by default or by a property, the odd cycle and the odd missing module; one or
// two roots.
[[nodiscard]] MavenFiles randomRepository(std::uint64_t seed);

// Writes every file under `root` (folders created).
void writeMavenFiles(const MavenFiles& files, const std::filesystem::path& root);

}  // namespace test_support
