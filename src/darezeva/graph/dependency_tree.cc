/*
 * Expands a resolution into tree nodes one level at a time: apply wraps the root dependencies, and
 * children asks the resolution again for the level below. The dependency a node was given may be
 * relocated; the walk to its target runs on first use, and versions and children are then looked
 * up for that target. Equality, hash and text use just the given fields, so they never start the
 * walk. Child nodes carry on the parent's resolution and exclusion flag.
 */
#include "darezeva/graph/dependency_tree.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/overrides.h"
#include "darezeva/core/project.h"
#include "darezeva/core/variant_selector.h"
#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/utf16.h"

namespace darezeva::graph {

using core::Dependency;
using core::Module;
using core::Resolution;
using version::VersionConstraint;

// The state behind a node and its copies. The pointer to it is const, so f stays as constructed
// while dependency is filled in on first use; that value follows from f and is therefore left out
// of equality and hash.
struct DependencyTree::Node::Rep {
  Fields f;
  platform::OnceValue<Dependency> dependency;
};

namespace {

// The target of one relocation of `d`, whose project is `project`: the Maven target,
// else the Gradle module one.
std::optional<Dependency> relocationTarget(const Dependency& d, const core::Project& project) {
  // Exactly one dependency makes the target unambiguous; a relocated project with none or several
  // falls through to the variants.
  if (project.relocated() && project.dependencies0().size() == 1) {
    return project.dependencies0().front().second;
  }
  const auto* attributes = d.variantSelector().getIf<core::VariantSelector::AttributesBased>();
  if (attributes == nullptr || project.variants().empty()) return std::nullopt;
  const core::Project::VariantChoice variant = project.variantFor(*attributes);
  // A variant choice that fails counts as no relocation, so the walk ends at the current
  // dependency instead of throwing.
  if (!variant) return std::nullopt;
  return project.isRelocatedVariant(*variant);
}

// The relocation walk from `initial`. A target whose module the walk has already met
// would lead round a cycle of relocations; the walk then ends where it stands.
Dependency relocated(const Resolution& resolution, const Dependency& initial) {
  // Modules are remembered without their versions, so a relocation from a:1.0 to a:2.0 ends the
  // walk at a:1.0. As each further round needs a module not met before, the loop cannot circle.
  std::unordered_set<Module> seen;
  Dependency d = initial;
  while (true) {
    seen.insert(d.module());
    const auto& reconciled = resolution.reconciledVersions();
    const auto found = reconciled.find(d.module());
    if (found == reconciled.end()) {
      throw std::runtime_error("Cannot find " + d.module().repr() + " in reconciled versions");
    }
    const VersionConstraint& v = found->second;
    // Projects are looked up under the reconciled constraint, not the one asked for: with a:1.0
    // asked for and a reconciled to 1.2, the key is a:1.2.
    const Dependency d1 = d.versionConstraint() == v ? d : d.withVersionConstraint(v);
    const Resolution::ProjectEntry* entry = resolution.projectCache0().find({d1.module(), v});
    if (entry == nullptr) {
      throw std::runtime_error("Cannot find " + d1.module().repr() + ":" + v.asString() +
                               " in project cache");
    }
    std::optional<Dependency> target = relocationTarget(d, entry->second);
    // The result is d and not d1, so it keeps the constraint that was asked for;
    // reconciledVersionConstraint supplies the other one.
    if (!target || seen.contains(target->module())) return d;
    // A target without a variant selector takes over the current one; otherwise the next round
    // would choose a variant with an empty selector.
    if (target->variantSelector().isEmpty()) {
      target = target->withVariantSelector(d1.variantSelector());
    }
    d = *std::move(target);
  }
}

// The fields in order: equality, the hash and the printed form walk this one list.
auto fieldList(const DependencyTree::Node::Fields& f) {
  // The tuple holds references into f and must not outlive it.
  return std::tie(f.initialDependency, f.excluded, f.endorsed, f.resolution, f.withExclusions);
}

// Overload resolution prefers this plain function for flags; the template would call a member
// function, which bool does not have.
std::int32_t fieldHash(bool flag) { return platform::hashBool(flag); }
std::int32_t fieldHash(const auto& value) { return value.hashCode(); }

std::string printedField(bool flag) { return flag ? "true" : "false"; }
std::string printedField(const auto& value) { return value.toString(); }

// The stable sort by (organization, name, version constraint).
void sortDependencies(std::vector<Dependency>& dependencies) {
  // Dependencies that tie on all three keys keep the order in which the resolution gave them.
  std::stable_sort(
      dependencies.begin(), dependencies.end(), [](const Dependency& a, const Dependency& b) {
        if (const int c = platform::compareUtf16(a.module().organization().value(),
                                                 b.module().organization().value()))
          return c < 0;
        if (const int c =
                platform::compareUtf16(a.module().name().value(), b.module().name().value()))
          return c < 0;
        return a.versionConstraint().compare(b.versionConstraint()) < 0;
      });
}

// Which versions the memo's dependencies are rewritten to before they are handed out.
struct Updates {
  bool useRetainedVersions = false;
  bool useReconciledVersions = false;
  bool useFallbackConfig = false;
};

// The dependencies of `dependency` as the resolution's memo holds them (with the updates
// asked for), or none when the resolution cannot give them.
std::vector<Dependency> dependenciesOf(const Resolution& resolution, const Dependency& dependency,
                                       Updates updates) {
  auto result =
      resolution.dependenciesOf0(dependency, updates.useRetainedVersions,
                                 updates.useReconciledVersions, updates.useFallbackConfig);
  if (!result) return {};
  // The caller gets a vector of its own, which children then sorts and moves from.
  return std::vector<Dependency>(result->begin(), result->end());
}

}  // namespace

std::vector<DependencyTree::Node> DependencyTree::apply(
    const Resolution& resolution, const std::optional<std::vector<Dependency>>& roots,
    bool withExclusions) {
  // An empty roots list still counts as given and yields no nodes; only an absent one falls back
  // to the resolution's own roots.
  const std::vector<Dependency>& dependencies = roots ? *roots : resolution.rootDependencies();
  std::vector<Node> nodes;
  nodes.reserve(dependencies.size());
  for (const Dependency& d : dependencies) {
    nodes.emplace_back(Node::Fields{
        .initialDependency = d, .resolution = resolution, .withExclusions = withExclusions});
  }
  return nodes;
}

// The once-value starts empty, so building a node runs no relocation walk.
DependencyTree::Node::Node(Fields fields)
    : rep_(std::make_shared<const Rep>(Rep{std::move(fields), {}})) {}

const Dependency& DependencyTree::Node::initialDependency() const noexcept {
  return rep_->f.initialDependency;
}
bool DependencyTree::Node::excluded() const noexcept { return rep_->f.excluded; }
bool DependencyTree::Node::endorsed() const noexcept { return rep_->f.endorsed; }
const Resolution& DependencyTree::Node::resolution() const noexcept { return rep_->f.resolution; }
bool DependencyTree::Node::withExclusions() const noexcept { return rep_->f.withExclusions; }

const Dependency& DependencyTree::Node::dependency() const {
  return rep_->dependency.get([this] {
    const Resolution& r = rep_->f.resolution;
    // The walk throws on a module it cannot find, and a resolution that is unfinished or has
    // errors may lack some; its nodes therefore show the dependency as given.
    if (r.isDone() && r.conflicts().empty() && r.errors0().empty()) {
      return relocated(r, rep_->f.initialDependency);
    }
    return rep_->f.initialDependency;
  });
}

VersionConstraint DependencyTree::Node::reconciledVersionConstraint() const {
  const Dependency& d = dependency();
  const auto& reconciled = rep_->f.resolution.reconciledVersions();
  const auto found = reconciled.find(d.module());
  return found == reconciled.end() ? d.versionConstraint() : found->second;
}

version::Version DependencyTree::Node::retainedVersion0() const {
  // Looked up for this module alone: a resolution whose fetch of another module failed
  // has no retained version for that one, and must still describe its conflicts.
  const Dependency& d = dependency();
  const Resolution& r = rep_->f.resolution;
  const auto& reconciled = r.reconciledVersions();
  const auto found = reconciled.find(d.module());
  if (found == reconciled.end()) return version::Version();
  // The key pairs the module with its reconciled constraint, as in relocated; the dependency's own
  // constraint could miss wherever the two differ.
  const Resolution::ProjectEntry* cached = r.projectCache0().find({d.module(), found->second});
  return cached == nullptr ? version::Version() : cached->second.actualVersion0();
}

std::vector<DependencyTree::Node> DependencyTree::Node::children() const {
  // Returning before dependency() is called also spares an excluded entry the relocation walk and
  // its exceptions.
  if (rep_->f.excluded) return {};
  const Resolution& r = rep_->f.resolution;
  const Dependency& own = dependency();
  // The resolution is asked under the constraint it settled on: for a dependency on 1.0 reconciled
  // to 1.2, the children are those of 1.2.
  const Dependency dep = own.withVersionConstraint(reconciledVersionConstraint());

  std::vector<Dependency> real = dependenciesOf(r, dep, {.useReconciledVersions = true});
  sortDependencies(real);

  std::vector<Dependency> endorsed;
  if (const Resolution::ProjectEntry* entry =
          r.projectCache0().find({own.module(), own.versionConstraint()})) {
    for (const auto& [key, values] : entry->second.overrides().global().flatten()) {
      // Management entries for modules outside the resolution are dropped: if a project manages
      // 300 modules and 4 of them are in the dependency set, 4 endorsed nodes result.
      if (r.dependencySet().containsModule(key.fakeModule())) {
        endorsed.push_back(values.fakeDependency(key).withTransitive(false));
      }
    }
  }

  std::vector<Dependency> excludedEntries;
  if (rep_->f.withExclusions) {
    std::unordered_set<core::ModuleVersion> kept;
    // The keys must be taken while real is still intact, since the loop that builds the nodes
    // moves its elements away.
    for (const Dependency& d : real) kept.insert(d.moduleVersionConstraint());
    std::vector<Dependency> all =
        dependenciesOf(r, dep.withMinimizedExclusions(core::MinimizedExclusions::empty()), {});
    sortDependencies(all);
    for (Dependency& d : all) {
      if (!kept.contains(d.moduleVersionConstraint())) excludedEntries.push_back(std::move(d));
    }
  }

  std::vector<Node> nodes;
  nodes.reserve(real.size() + endorsed.size() + excludedEntries.size());
  const bool withExclusions = rep_->f.withExclusions;
  for (Dependency& d : real) {
    nodes.emplace_back(Fields{
        .initialDependency = std::move(d), .resolution = r, .withExclusions = withExclusions});
  }
  for (Dependency& d : endorsed) {
    nodes.emplace_back(Fields{.initialDependency = std::move(d),
                              .endorsed = true,
                              .resolution = r,
                              .withExclusions = withExclusions});
  }
  // The excluded flag makes these nodes leaves, because children returns at once for them.
  for (Dependency& d : excludedEntries) {
    nodes.emplace_back(Fields{.initialDependency = std::move(d),
                              .excluded = true,
                              .resolution = r,
                              .withExclusions = withExclusions});
  }
  return nodes;
}

bool operator==(const DependencyTree::Node& a, const DependencyTree::Node& b) {
  // Copies share one Rep, so the pointer test settles them without comparing two whole
  // resolutions.
  return a.rep_ == b.rep_ || fieldList(a.rep_->f) == fieldList(b.rep_->f);
}

std::int32_t DependencyTree::Node::hashCode() const {
  // Hashing the same list that equality compares keeps equal nodes on equal hashes, which hash
  // sets of nodes depend on.
  return platform::hashOfFields("Node", fieldList(rep_->f),
                                [](const auto& field) { return fieldHash(field); });
}

std::string DependencyTree::Node::toString() const {
  return platform::printedFields(
      "Node", fieldList(rep_->f), [](const auto& field) { return printedField(field); },
      platform::kLauncherSeparator);
}

std::ostream& operator<<(std::ostream& out, const DependencyTree::Node& node) {
  return out << node.toString();
}

}  // namespace darezeva::graph
