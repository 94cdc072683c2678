/*
 * Builds Maven repositories in memory as a map from path to text. Two generators fill Pom, Profile
 * and Dep descriptions, pomXml and its helpers turn them into XML, and addPom and addMetadata
 * store the result under its repository path; writeMavenFiles copies such a map to disk. Each
 * generator draws from one engine seeded by its caller, so the order of the draws is part of the
 * result: adding, removing or moving one changes what the same seed gives from there on.
 */
#include "tests/support/synthetic_maven.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

namespace test_support {
namespace {

// Serves for plain dependencies, for managed entries and, with scope "import", for an imported
// bom. Exclusions are pairs of group and artifact.
struct Dep {
  std::string group{};
  std::string artifact{};
  std::string version{};  // empty: none written
  std::string scope{};    // empty: none written
  bool optional = false;
  std::vector<std::pair<std::string, std::string>> exclusions{};
};

// At most one of the two triggers is set by randomProfiles, though pomXml would write both.
struct Profile {
  std::string id{};
  bool activeByDefault = false;
  std::string activationProperty{};  // empty: none
  std::vector<std::pair<std::string, std::string>> properties{};
  std::vector<Dep> dependencies{};
  std::vector<Dep> managed{};
};

// An empty parentArtifact means no parent; the other two parent fields are then not looked at.
struct Pom {
  std::string group{};
  std::string artifact{};
  std::string version{};
  std::string packaging{};  // empty: none written
  std::string parentGroup{};
  std::string parentArtifact{};
  std::string parentVersion{};
  std::vector<std::pair<std::string, std::string>> properties{};
  std::vector<Dep> dependencies{};
  std::vector<Dep> managed{};
  std::vector<Profile> profiles{};
};

// The text goes in as it is, without XML escaping, so callers must not pass "<" or "&". Ranges
// such as "[1.0,2.0)" and references such as "${v.a3}" need no escaping.
std::string element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + text + "</" + name + ">";
}

// Leaves out the elements whose fields are empty or false. A missing version element is how a
// dependency leaves its version to management.
std::string depXml(const Dep& d) {
  std::string out =
      "<dependency>" + element("groupId", d.group) + element("artifactId", d.artifact);
  if (!d.version.empty()) out += element("version", d.version);
  if (!d.scope.empty()) out += element("scope", d.scope);
  if (d.optional) out += element("optional", "true");
  if (!d.exclusions.empty()) {
    out += "<exclusions>";
    for (const auto& [g, a] : d.exclusions) {
      out += "<exclusion>" + element("groupId", g) + element("artifactId", a) + "</exclusion>";
    }
    out += "</exclusions>";
  }
  return out + "</dependency>\n";
}

std::string depsXml(const std::vector<Dep>& deps) {
  std::string out = "<dependencies>\n";
  for (const Dep& d : deps) out += depXml(d);
  return out + "</dependencies>\n";
}

std::string propertiesXml(const std::vector<std::pair<std::string, std::string>>& properties) {
  std::string out = "<properties>";
  for (const auto& [name, value] : properties) out += element(name, value);
  return out + "</properties>\n";
}

// Sections without content are left out altogether, so a bare module yields only its model version
// and coordinates.
std::string pomXml(const Pom& p) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project>\n";
  out += element("modelVersion", "4.0.0") + "\n";
  if (!p.parentArtifact.empty()) {
    out += "<parent>" + element("groupId", p.parentGroup) +
           element("artifactId", p.parentArtifact) + element("version", p.parentVersion) +
           "</parent>\n";
  }
  out += element("groupId", p.group) + element("artifactId", p.artifact) +
         element("version", p.version) + "\n";
  if (!p.packaging.empty()) out += element("packaging", p.packaging) + "\n";
  if (!p.properties.empty()) out += propertiesXml(p.properties);
  if (!p.managed.empty()) {
    out += "<dependencyManagement>" + depsXml(p.managed) + "</dependencyManagement>\n";
  }
  if (!p.dependencies.empty()) out += depsXml(p.dependencies);
  if (!p.profiles.empty()) {
    out += "<profiles>\n";
    for (const Profile& profile : p.profiles) {
      // The activation element is written even when neither trigger is set; it is then empty.
      out += "<profile>" + element("id", profile.id) + "<activation>";
      if (profile.activeByDefault) out += element("activeByDefault", "true");
      if (!profile.activationProperty.empty()) {
        out += "<property>" + element("name", profile.activationProperty) + "</property>";
      }
      out += "</activation>\n";
      if (!profile.properties.empty()) out += propertiesXml(profile.properties);
      if (!profile.managed.empty()) {
        out += "<dependencyManagement>" + depsXml(profile.managed) + "</dependencyManagement>\n";
      }
      if (!profile.dependencies.empty()) out += depsXml(profile.dependencies);
      out += "</profile>\n";
    }
    out += "</profiles>\n";
  }
  return out + "</project>\n";
}

// Only the group's dots become folders: "org.scale" and "m3" give "org/scale/m3".
std::string folderOf(const std::string& group, const std::string& artifact) {
  std::string path = group;
  std::replace(path.begin(), path.end(), '.', '/');
  return path + "/" + artifact;
}

// Module m3 at version 1 lands at "org/scale/m3/1/m3-1.pom". Adding the same coordinates again
// replaces the earlier text.
void addPom(MavenFiles& out, const Pom& p) {
  out.files[folderOf(p.group, p.artifact) + "/" + p.version + "/" + p.artifact + "-" + p.version +
            ".pom"] = pomXml(p);
}

// Needs at least one version, in ascending order, because the last one is announced as both latest
// and release. The fixed update time keeps the text the same from run to run.
void addMetadata(MavenFiles& out, const std::string& group, const std::string& artifact,
                 const std::vector<std::string>& versions) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>" +
                    element("groupId", group) + element("artifactId", artifact) + "<versioning>" +
                    element("latest", versions.back()) + element("release", versions.back()) +
                    "<versions>";
  for (const std::string& v : versions) xml += element("version", v);
  xml += "</versions>" + element("lastUpdated", "20240101000000") + "</versioning></metadata>\n";
  out.files[folderOf(group, artifact) + "/maven-metadata.xml"] = std::move(xml);
}

}  // namespace

MavenFiles inheritedManagementRepository(int modules, std::uint64_t seed) {
  // Below 30 the run length would come out as 0 and no module would inherit from a parent.
  if (modules < 30) throw std::invalid_argument("at least 30 modules");
  std::mt19937_64 random(seed);
  const std::string group = "org.scale";
  constexpr int kParents = 10;
  // With 300 modules, run is 10, stride is 30 and reach is 30: parent0 takes m0 to m9, parent1
  // takes m30 to m39, and so on. A run is never longer than a stride, so no module gets two
  // parents.
  const int run = modules / 30;
  const int stride = modules / kParents;
  const int reach = std::max(10, modules / 10);
  const auto name = [](int i) { return "m" + std::to_string(i); };
  // The parent each module inherits, or -1.
  std::vector<int> parentOf(static_cast<std::size_t>(modules), -1);
  for (int j = 0; j < kParents; ++j) {
    for (int i = j * stride; i < j * stride + run && i < modules; ++i) {
      parentOf[static_cast<std::size_t>(i)] = j;
    }
  }
  MavenFiles out;
  out.modules = modules;
  for (int j = 0; j < kParents; ++j) {
    Pom parent{.group = group,
               .artifact = "parent" + std::to_string(j),
               .version = "1",
               .packaging = "pom"};
    // The bounds must match those of the loop that filled parentOf. A module leaves out a
    // sibling's version on the strength of parentOf, and the version is then found only if this
    // loop put the sibling under management.
    for (int i = j * stride; i < j * stride + run && i < modules; ++i) {
      parent.managed.push_back(Dep{.group = group, .artifact = name(i), .version = "1"});
    }
    addPom(out, parent);
  }
  for (int i = 0; i < modules; ++i) {
    const int parent = parentOf[static_cast<std::size_t>(i)];
    Pom p{.group = group, .artifact = name(i), .version = "1"};
    if (parent >= 0) {
      p.parentGroup = group;
      p.parentArtifact = "parent" + std::to_string(parent);
      p.parentVersion = "1";
    }
    // The set merges random picks that coincide with each other or with the next module, and
    // yields them in ascending order. A module thus has one to four dependencies, and the last
    // module has none.
    std::set<int> targets;
    if (i + 1 < modules) {
      targets.insert(i + 1);
      const int last = std::min(modules - 1, i + reach);
      for (int k = 0; k < 3; ++k) {
        // Here last is at least i + 1, so the divisor is never 0, and the pick lies between i + 1
        // and last. For m0 of 300 modules that is m1 to m30. Targets always come later, which
        // keeps the graph free of cycles.
        targets.insert(i + 1 + static_cast<int>(random() % static_cast<std::uint64_t>(last - i)));
      }
    }
    for (const int t : targets) {
      // The test for a parent is needed because two modules without one both hold -1 and would
      // otherwise pass for siblings.
      const bool managed = parent >= 0 && parentOf[static_cast<std::size_t>(t)] == parent;
      p.dependencies.push_back(
          Dep{.group = group, .artifact = name(t), .version = managed ? "" : "1"});
    }
    addPom(out, p);
    addMetadata(out, group, name(i), {"1"});
  }
  out.roots.push_back(group + ":" + name(0) + ":1");
  return out;
}

MavenFiles randomRepository(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  // Gives 0 to n - 1. The argument must be positive, since 0 would divide by zero; callers with a
  // count that can be 0 check it first.
  const auto below = [&](int n) {
    return static_cast<int>(random() % static_cast<std::uint64_t>(n));
  };
  const auto chance = [&](double p) {
    return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p;
  };
  const std::string group = "org.diff";
  // Gives 4 to 12 modules, 0 to 3 parents and 0 to 2 boms.
  const int modules = 4 + below(9);
  const int parents = below(4);
  const int boms = below(3);
  const std::vector<std::string> allVersions = {"1.0", "1.5", "2.0"};
  std::vector<std::vector<std::string>> versionsOf(static_cast<std::size_t>(modules));
  for (auto& versions : versionsOf) {
    // Takes a contiguous slice of allVersions, which keeps it ascending as addMetadata needs. With
    // a count of 2, first is 0 or 1, giving 1.0 and 1.5 or else 1.5 and 2.0.
    const int count = 1 + below(3);
    const int first = below(3 - count + 1);
    versions.assign(allVersions.begin() + first, allVersions.begin() + first + count);
  }
  const auto name = [](int i) { return "a" + std::to_string(i); };
  const auto someVersion = [&](int target) {
    const auto& versions = versionsOf[static_cast<std::size_t>(target)];
    // Now and then a version that was never published.
    if (chance(0.03)) return std::string("9.0");
    return versions[static_cast<std::size_t>(below(static_cast<int>(versions.size())))];
  };
  // A version text for a dependency on `target`: plain, a range, or a property reference
  // (the property named after the target, which some project on the way may define).
  const auto versionText = [&](int target) -> std::string {
    // One roll picks the form: 15% property reference, 10% bounded range, 5% open range, and the
    // remaining 70% a concrete version. A roll of 0.27, for example, gives "[1.0,)".
    const double roll = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    if (roll < 0.15) return "${v." + name(target) + "}";
    if (roll < 0.25) return "[1.0,2.0)";
    if (roll < 0.3) return "[1.0,)";
    return someVersion(target);
  };
  // A third of the repositories exclude nothing (drawn all the same, so the rest of the
  // repository is the one the seed gives either way).
  const bool excluding = seed % 3 != 0;
  const auto exclusions = [&]() {
    std::vector<std::pair<std::string, std::string>> out;
    // The two draws are independent, so a dependency may exclude one module, the whole group
    // through "*", or both.
    if (chance(0.15)) out.emplace_back(group, name(below(modules)));
    if (chance(0.03)) out.emplace_back(group, "*");
    if (!excluding) out.clear();
    return out;
  };
  const auto randomDep = [&](int target, bool inManagement) {
    Dep d{.group = group, .artifact = name(target)};
    // About 15% of managed entries carry no version, and so manage only the other things they
    // state. Direct dependencies always get one here; the module loop may clear it later.
    d.version = inManagement ? (chance(0.85) ? versionText(target) : "") : versionText(target);
    // The limits are cumulative: 8% test, 5% provided, 7% runtime, 5% compile, and 75% with no
    // scope written. A roll of 0.15 falls to runtime.
    const double scope = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    if (scope < 0.08) {
      d.scope = "test";
    } else if (scope < 0.13) {
      d.scope = "provided";
    } else if (scope < 0.2) {
      d.scope = "runtime";
    } else if (scope < 0.25) {
      d.scope = "compile";
    }
    d.optional = chance(0.06);
    d.exclusions = exclusions();
    return d;
  };
  // Defines up to two of the "v." properties that versionText refers to. Nothing ties them to the
  // references in use, so a reference may find no definition. Both rounds can pick the same
  // module, and the name then appears twice.
  const auto randomProperties = [&]() {
    std::vector<std::pair<std::string, std::string>> out;
    for (int k = 0; k < 2; ++k) {
      if (chance(0.5)) {
        const int target = below(modules);
        out.emplace_back("v." + name(target), someVersion(target));
      }
    }
    if (chance(0.2)) out.emplace_back("switch", "on");
    return out;
  };
  // Targets are drawn with repetition, so one list can manage the same module more than once.
  const auto randomManaged = [&](int count) {
    std::vector<Dep> out;
    for (int k = 0; k < count; ++k) out.push_back(randomDep(below(modules), true));
    return out;
  };

  MavenFiles out;
  out.modules = modules;
  for (int b = 0; b < boms; ++b) {
    Pom bom{
        .group = group, .artifact = "bom" + std::to_string(b), .version = "1", .packaging = "pom"};
    bom.managed = randomManaged(1 + below(4));
    bom.properties = randomProperties();
    // A bom imports only the one numbered after it, so imports cannot form a cycle.
    if (b + 1 < boms && chance(0.4)) {
      bom.managed.push_back(Dep{.group = group,
                                .artifact = "bom" + std::to_string(b + 1),
                                .version = "1",
                                .scope = "import"});
    }
    addPom(out, bom);
  }
  // Needs at least one bom. Callers test boms before their chance draw, which also means that no
  // draw is spent when there are none.
  const auto importOf = [&]() {
    return Dep{.group = group,
               .artifact = "bom" + std::to_string(below(boms)),
               .version = "1",
               .scope = "import"};
  };
  // Returns one profile in about 30% of the calls and otherwise an empty list. Its trigger is
  // either the default flag or the property "switch", the name randomProperties sometimes defines.
  const auto randomProfiles = [&]() {
    std::vector<Profile> out;
    if (chance(0.3)) {
      Profile profile{.id = "p" + std::to_string(below(100))};
      if (chance(0.5)) {
        profile.activeByDefault = true;
      } else {
        profile.activationProperty = "switch";
      }
      if (chance(0.5)) profile.properties = randomProperties();
      if (chance(0.5)) profile.dependencies.push_back(randomDep(below(modules), false));
      if (chance(0.4)) profile.managed = randomManaged(1);
      out.push_back(std::move(profile));
    }
    return out;
  };
  for (int j = 0; j < parents; ++j) {
    Pom parent{.group = group,
               .artifact = "parent" + std::to_string(j),
               .version = "1",
               .packaging = "pom"};
    // A parent inherits only from a higher number, so chains such as parent0, parent1, parent2
    // always end.
    if (j + 1 < parents && chance(0.5)) {
      parent.parentGroup = group;
      parent.parentArtifact = "parent" + std::to_string(j + 1);
      parent.parentVersion = "1";
    }
    parent.properties = randomProperties();
    parent.managed = randomManaged(below(4));
    if (boms > 0 && chance(0.3)) parent.managed.push_back(importOf());
    if (chance(0.3)) parent.dependencies.push_back(randomDep(below(modules), false));
    parent.profiles = randomProfiles();
    addPom(out, parent);
  }
  for (int i = 0; i < modules; ++i) {
    for (const std::string& version : versionsOf[static_cast<std::size_t>(i)]) {
      // The odd module is missing at one of its versions.
      if (i > 0 && chance(0.03)) continue;
      Pom p{.group = group, .artifact = name(i), .version = version};
      if (parents > 0 && chance(0.5)) {
        p.parentGroup = group;
        p.parentArtifact = "parent" + std::to_string(below(parents));
        p.parentVersion = "1";
      }
      p.properties = randomProperties();
      if (chance(0.4)) p.managed = randomManaged(1 + below(3));
      if (boms > 0 && chance(0.3)) p.managed.push_back(importOf());
      // An upper limit, not the final count: draws that hit the module itself are dropped below.
      // Repeated targets are kept, each with its own version and scope.
      const int fanOut = below(4);
      for (int k = 0; k < fanOut; ++k) {
        // Mostly later modules; now and then an earlier one, closing a cycle.
        const int target =
            i + 1 < modules && !chance(0.08) ? i + 1 + below(modules - i - 1) : below(modules);
        // Only the draw over all modules can give i itself. The last module always uses that draw,
        // as nothing comes after it.
        if (target == i) continue;
        Dep d = randomDep(target, false);
        // Leave the version to management now and then.
        if (chance(0.2)) d.version.clear();
        p.dependencies.push_back(std::move(d));
      }
      p.profiles = randomProfiles();
      addPom(out, p);
    }
    // Lists the versions whose POM was skipped above as well, so a version chosen from this
    // listing may turn out to have no POM.
    addMetadata(out, group, name(i), versionsOf[static_cast<std::size_t>(i)]);
  }
  // Module 0 is exempt from the skipping, so this root's POM always exists.
  out.roots.push_back(group + ":" + name(0) + ":" + versionsOf[0].back());
  if (chance(0.4)) {
    // Starts from 1 so that the second root differs from the first; with at least 4 modules the
    // range is never empty. Its version may be the unpublished 9.0 or a skipped one, so this root
    // can lack a POM.
    const int other = 1 + below(modules - 1);
    out.roots.push_back(group + ":" + name(other) + ":" + someVersion(other));
  }
  return out;
}

// Files of the same name are overwritten and others under the root are left alone. An exception
// leaves the files written so far in place.
void writeMavenFiles(const MavenFiles& files, const std::filesystem::path& root) {
  for (const auto& [path, text] : files.files) {
    const std::filesystem::path target = root / path;
    std::filesystem::create_directories(target.parent_path());
    // Binary mode keeps the line feeds as they are in memory, so the files match the map byte for
    // byte.
    std::ofstream stream(target, std::ios::binary);
    stream << text;
    if (!stream) throw std::runtime_error("cannot write " + target.string());
  }
}

}  // namespace test_support
