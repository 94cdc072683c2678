// Completing a fetched project before it enters a resolution's project cache: the data
// of its active profiles, its cached parent and the projects it imports gathered into it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_rep.h"

namespace darezeva::core {
namespace {

using Entries = Resolution::DependencyEntries;
using ManagedList = std::vector<DependencyManagement::ManagedDependency>;
// Keys by reference: each is a dependency's own, which outlives the set.
struct KeyRefHash {
  std::size_t operator()(const DependencyManagement::Key& key) const noexcept {
    return std::hash<DependencyManagement::Key>{}(key);
  }
};
using KeyRefs = std::unordered_set<std::reference_wrapper<const DependencyManagement::Key>,
                                   KeyRefHash, std::equal_to<DependencyManagement::Key>>;

// The project cache as one completion reads it; when recording, every pair looked up is
// kept with what it found, for the completion to be reused only where they still hold.
class CacheReads {
 public:
  CacheReads(const Resolution::ProjectCache& cache, bool recording)
      : cache_(cache), recording_(recording) {}
  CacheReads(const CacheReads&) = delete;
  CacheReads& operator=(const CacheReads&) = delete;

  const Resolution::ProjectEntry* find(const ModuleVersion& pair) {
    const Resolution::ProjectEntry* found = cache_.find(pair);
    if (recording_) {
      reads_.emplace_back(pair,
                          found != nullptr ? std::optional<Project>(found->second) : std::nullopt);
    }
    return found;
  }
  // A lookup through find, counted as the state's own lookups are; valid while this is.
  Resolution::ProjectLookup lookup() {
    return [this](const ModuleVersion& pair) -> std::optional<Project> {
      resolution_internal::projectCacheLookups.add();
      if (const Resolution::ProjectEntry* found = find(pair)) return found->second;
      return std::nullopt;
    };
  }
  std::vector<CompletedProjects::Read> take() { return std::move(reads_); }

 private:
  const Resolution::ProjectCache& cache_;
  const bool recording_;
  std::vector<CompletedProjects::Read> reads_;
};

// A profile's (configuration, dependency) pairs as entries of their configurations.
Entries asEntries(const std::vector<std::pair<Configuration, Dependency>>& pairs) {
  Entries out;
  out.reserve(pairs.size());
  for (const auto& [configuration, dependency] : pairs) {
    out.emplace_back(Variant::Configuration(configuration), dependency);
  }
  return out;
}

// The managed entries as overrides, one entry per key; later entries of a key complete
// the first only when `compose` is set.
Overrides overridesOf(const ManagedList& list, bool compose) {
  return Overrides::apply(
      DependencyManagement::addDependencies(DependencyManagement::Map::empty(), list, compose));
}

bool hasReference(const std::string& text) { return text.find('$') != std::string::npos; }

// The final properties only decide which profiles are active, which entries import and
// what the version and packaging read; a project where none of that can change needs no
// walk of its parents.
bool needsProperties(const Project& project) {
  return resolution_internal::propertiesMayFindImports(project) ||
         hasReference(project.version0().repr()) ||
         (project.packagingOpt() && hasReference(project.packagingOpt()->value()));
}

// What the properties decide: the ancestors (whose properties come first, the farther
// winning in a map) and, with the project's own and its built-in ones, the active
// profiles. Nothing when the project needs no properties.
struct Activated {
  std::vector<Project> parents;
  std::vector<Profile> profiles;
};

Activated activated(const Resolution& state, const Project& project,
                    const Resolution::ProjectLookup& lookup) {
  Activated out;
  if (!needsProperties(project)) return out;
  for (const Project& parent : Resolution::parents(project, lookup)) out.parents.push_back(parent);
  // Only profiles read the map.
  if (project.profiles().empty()) return out;
  Resolution::PropertyMap approximate;
  for (const Project& parent : out.parents) {
    for (const auto& [name, value] : parent.properties()) approximate.insert_or_assign(name, value);
  }
  for (auto& [name, value] : Resolution::projectProperties(project)) {
    approximate.insert_or_assign(std::move(name), std::move(value));
  }
  out.profiles = Resolution::profiles0(project, approximate, state.osInfo(), state.jdkVersion0(),
                                       state.userActivations());
  return out;
}

// The project's dependencies split by the final properties: the import entries (of its
// dependencies and of its managed entries) leave; the others stay as written.
struct SplitDependencies {
  std::vector<Dependency> imports;
  Entries standard;
};

// Over the final property values, or over an empty map when the project needs none.
template <class Properties>
SplitDependencies splitImports(const Project& p1, const std::vector<Profile>& profiles,
                               const Properties& finalValues) {
  std::vector<Entries> dependencyLists = {p1.dependencies0()};
  std::vector<Entries> managedLists = {p1.dependencyManagement0()};
  for (const Profile& profile : profiles) {
    dependencyLists.push_back(asEntries(profile.dependencies()));
    managedLists.push_back(asEntries(profile.dependencyManagement()));
  }
  SplitDependencies out;
  for (const Resolution::DependencyEntry& entry : Resolution::addDependencies(dependencyLists)) {
    const Resolution::DependencyEntry substituted = Resolution::withProperties(entry, finalValues);
    if (Resolution::isImport(substituted.first, substituted.second)) {
      out.imports.push_back(substituted.second);
    } else {
      out.standard.push_back(entry);
    }
  }
  for (const Resolution::DependencyEntry& entry : Resolution::addDependencies(managedLists)) {
    const Resolution::DependencyEntry substituted = Resolution::withProperties(entry, finalValues);
    if (Resolution::isImport(substituted.first, substituted.second)) {
      out.imports.push_back(substituted.second);
    }
  }
  return out;
}

// The project's own managed entries that are not imports, each under its configuration
// (an entry for attributes under the configuration they stand for, or none).
ManagedList ownManagedEntries(const Project& p1) {
  ManagedList own;
  for (const auto& [variant, dependency] : p1.dependencyManagement0()) {
    if (Resolution::isImport(variant, dependency)) continue;
    if (const auto* byConfiguration = variant.getIf<Variant::Configuration>()) {
      own.emplace_back(byConfiguration->configuration(), dependency);
    } else {
      const auto& equivalents = p1.depMgmtEquivalentConfigurations();
      const auto found = equivalents.find(*variant.getIf<Variant::Attributes>());
      own.emplace_back(found == equivalents.end() ? Configuration::empty() : found->second,
                       dependency);
    }
  }
  return own;
}

// Overrides, strongest first: own managed entries, the profiles', the imports', the
// parent's.
std::vector<Overrides> overrideSources(const Resolution& state, CacheReads& reads,
                                       const Project& p1, const std::vector<Profile>& profiles,
                                       const std::vector<Dependency>& imports,
                                       const Resolution::ProjectEntry* retainedParent) {
  std::vector<Overrides> sources;
  const ManagedList own = ownManagedEntries(p1);
  if (!own.empty()) sources.push_back(overridesOf(own, state.enableDependencyOverrides()));
  for (const Profile& profile : profiles) {
    ManagedList list;
    for (const auto& [configuration, dependency] : profile.dependencyManagement()) {
      if (configuration != Configuration::import_()) list.emplace_back(configuration, dependency);
    }
    if (!list.empty()) sources.push_back(overridesOf(list, state.enableDependencyOverrides()));
  }
  for (const Dependency& imported : imports) {
    const Resolution::ProjectEntry* target = reads.find(imported.moduleVersionConstraint());
    if (target == nullptr) continue;
    const Project& bom = target->second;
    // Overrides without a reference come back as they are: no map is made for them.
    Overrides bomOverrides = bom.overrides();
    if (bomOverrides.hasProperties()) {
      bomOverrides = Resolution::withProperties(
          bomOverrides, Resolution::propertyMap(Resolution::projectProperties(bom)));
    }
    if (imported.endorseStrictVersions()) {
      bomOverrides = bomOverrides.enforceGlobalStrictVersions();
    }
    sources.push_back(std::move(bomOverrides));
  }
  if (retainedParent != nullptr) {
    // Only the parent's coordinates are bound here; its other references are
    // substituted with the final properties of the project whose dependencies are read.
    const Project& parent = retainedParent->second;
    if (!parent.overrides().hasProperties()) {
      sources.push_back(parent.overrides());
    } else {
      sources.push_back(Resolution::withProperties(
          parent.overrides(),
          Resolution::propertyMap(Resolution::staticProjectProperties(parent))));
    }
  }
  return sources;
}

// What completed reads the final properties for, over the final values or an empty map.
struct Substituted {
  SplitDependencies split;
  std::optional<Type> packaging;
  version::Version version;
};

template <class Properties>
Substituted substitutedWith(const Project& p1, const std::vector<Profile>& profiles,
                            const Properties& finalValues) {
  std::optional<Type> packaging;
  if (const auto& written = p1.packagingOpt()) {
    packaging = Type(Resolution::substituteProps(written->value(), finalValues, false));
  }
  return {splitImports(p1, profiles, finalValues), std::move(packaging),
          version::Version(Resolution::substituteProps(p1.version0().repr(), finalValues, false))};
}

// withDependencyManagement, reading the project cache through `reads`.
Project completed(const Resolution& state, const Project& project, CacheReads& reads) {
  using DependencyEntries = Resolution::DependencyEntries;
  using DependencyEntry = Resolution::DependencyEntry;
  using ProjectEntry = Resolution::ProjectEntry;
  using PropertyList = Resolution::PropertyList;
  const Resolution::ProjectLookup lookup = reads.lookup();
  Activated active = activated(state, project, lookup);
  const std::vector<Profile>& profiles = active.profiles;

  // The project's own properties, then its active profiles'.
  Project p1 = project;
  if (!profiles.empty()) {
    PropertyList ownProps = project.properties();
    for (const Profile& profile : profiles) {
      ownProps.insert(ownProps.end(), profile.properties().begin(), profile.properties().end());
    }
    p1 = project.withProperties(std::move(ownProps));
  }
  const PropertyList& ownProps = p1.properties();
  Substituted read;
  if (needsProperties(project)) {
    // The final values view the ancestors' lists and the project's, which outlive them.
    std::vector<const PropertyList*> lists;
    lists.reserve(active.parents.size() + 1);
    for (const Project& parent : active.parents) lists.push_back(&parent.properties());
    lists.push_back(&ownProps);
    read = substitutedWith(p1, profiles, Resolution::PropertyValues::of(lists, p1));
  } else {
    // No entry can import: every one is configured, none as "import" or through a
    // reference. So the dependencies stay as written, none split off, and no profile adds
    // any (there is none).
    read = {SplitDependencies{{}, p1.dependencies0()}, p1.packagingOpt(), p1.version0()};
  }
  SplitDependencies& split = read.split;
  DependencyEntries& standardDeps = split.standard;

  const auto parentPair = ParentChain::parentPair(p1);
  const ProjectEntry* retainedParent =
      parentPair ? reads.find(*parentPair) : static_cast<const ProjectEntry*>(nullptr);
  const std::vector<Overrides> sources =
      overrideSources(state, reads, p1, profiles, split.imports, retainedParent);

  // A packaging or version that no reference changed is the project's own already.
  Project result = p1;
  if (read.packaging != p1.packagingOpt()) {
    result = result.withPackagingOpt(std::move(read.packaging));
  }
  if (!(read.version == p1.version0())) result = result.withVersion0(std::move(read.version));
  PropertyList properties;
  if (retainedParent != nullptr) {
    // An inherited entry gives way to the project's own entries of its key, as a POM's
    // declaration of a dependency overrides its parent's (scope, version, optional flag).
    // A parent without dependencies (a parent POM mostly manages) needs no table of keys.
    const Project& parent = retainedParent->second;
    if (!parent.dependencies0().empty()) {
      KeyRefs own;
      own.reserve(standardDeps.size());
      for (const DependencyEntry& entry : standardDeps) own.insert(entry.second.depManagementKey());
      for (const DependencyEntry& entry : parent.dependencies0()) {
        if (!own.contains(entry.second.depManagementKey())) standardDeps.push_back(entry);
      }
    }
    properties.reserve(parent.properties().size() + ownProps.size());
    properties = parent.properties();
  }
  properties.insert(properties.end(), ownProps.begin(), ownProps.end());
  return result.withDependencyData(std::move(standardDeps), {}, Overrides::add(sources),
                                   std::move(properties));
}

// The fetched project with the state's extra properties first and its forced ones last, in
// place of its own of the same names.
Project withStateProperties(const Resolution& state, const Project& fetched) {
  using PropertyList = Resolution::PropertyList;
  const PropertyList& extraProperties = state.extraProperties();
  const Resolution::ForceProperties& forceProperties = state.forceProperties();
  // Without extra or forced properties the list would be the project's own.
  if (extraProperties.empty() && forceProperties.empty()) return fetched;
  PropertyList properties = extraProperties;
  for (const auto& property : fetched.properties()) {
    if (!forceProperties.contains(property.first)) properties.push_back(property);
  }
  for (const auto& [name, value] : forceProperties) properties.emplace_back(name, value);
  return fetched.withProperties(std::move(properties));
}

}  // namespace

Resolution::DependencyEntries Resolution::addDependencies(
    const std::vector<DependencyEntries>& lists) {
  KeyRefs seen;
  DependencyEntries result;
  std::vector<std::reference_wrapper<const DependencyManagement::Key>> keptKeys;
  for (std::size_t i = lists.size(); i-- > 0;) {
    keptKeys.clear();
    for (const DependencyEntry& entry : lists[i]) {
      const DependencyManagement::Key& key = entry.second.depManagementKey();
      if (seen.contains(key)) continue;
      result.push_back(entry);
      keptKeys.push_back(key);
    }
    if (i != 0) seen.insert(keptKeys.begin(), keptKeys.end());
  }
  return result;
}

Project Resolution::withDependencyManagement(const Project& project) const {
  CacheReads reads(projectCache0(), false);
  return completed(*this, project, reads);
}

Project Resolution::completedForCache(const ModuleVersion& pair, const Project& fetched) const {
  CompletedProjects* const memo = rep_->fields.completedProjects.get();
  std::optional<CompletedProjects::Inputs> inputs;
  if (memo != nullptr) {
    const Fields& f = rep_->fields;
    inputs = CompletedProjects::Inputs{
        fetched,  f.extraProperties, f.forceProperties,          f.userActivations,
        f.osInfo, f.jdkVersion0,     f.enableDependencyOverrides};
    if (std::optional<Project> found = memo->find(pair, *inputs, projectCache0())) {
      return std::move(*found);
    }
  }
  CacheReads reads(projectCache0(), memo != nullptr);
  Project out = completed(*this, withStateProperties(*this, fetched), reads);
  if (memo != nullptr) memo->put(pair, std::move(*inputs), reads.take(), out);
  return out;
}

}  // namespace darezeva::core
