// The "dependencies" section of a descriptor and the "artifact" element reader.
#include <utility>

#include "darezeva/core/dependency.h"
#include "darezeva/core/dependency_management.h"
#include "darezeva/core/validation.h"
#include "darezeva/core/variant.h"
#include "darezeva/core/variant_selector.h"
#include "darezeva/ivy/ivy_xml.h"
#include "darezeva/ivy/ivy_xml_nodes.h"
#include "platform/text.h"

namespace darezeva::ivy {
namespace {

using core::Configuration;
using core::ExclusionSet;
using core::ModuleName;
using core::Organization;
using util::Xml;

// The key under which entries for every configuration are filed. The object is not freed, so
// references to it hold until the program ends.
const Configuration& allConfigurations() {
  static const Configuration* const all = new Configuration("*");
  return *all;
}

// The entries of every "exclude" child of `node`, grouped by configuration.
IvyXml::ExclusionTable exclusionTable(const Xml::Node& node) {
  IvyXml::ExclusionTable table;
  for (const Xml::NodePtr& child : nodes::childrenLabelled(node, "exclude")) {
    // Entries of several "exclude" elements that name the same configuration end up in one set.
    for (auto& [config, pair] : IvyXml::exclude(*child)) table[config].insert(std::move(pair));
  }
  return table;
}

// Returns a reference into the table, or to a shared empty set when the configuration has no
// entry. The table must therefore outlive the result, so do not pass a temporary.
const ExclusionSet& setOf(const IvyXml::ExclusionTable& table, const Configuration& config) {
  static const ExclusionSet* const none = new ExclusionSet();
  const auto it = table.find(config);
  return it == table.end() ? *none : it->second;
}

// The organisation, then the module name ("module", else "name"), "*" for a missing one.
core::ExclusionPair organizationAndModule(const Xml::Node& node) {
  // An element without "org", "module" and "name" gives ("*", "*"). When both "module" and "name"
  // are present, "module" wins.
  return {Organization(nodes::attributeOr(node, "org", "*")),
          ModuleName(
              nodes::attributeOpt(node, "module").value_or(nodes::attributeOr(node, "name", "*")))};
}

// A coordinate attribute that is present and passes validation under `name`.
std::optional<std::string> validAttribute(const Xml::Node& node, std::string_view name) {
  std::optional<std::string> value = nodes::attributeOpt(node, name);
  // The validation message is dropped here: the caller sees an invalid value as a missing one and
  // skips the element.
  if (!value || !core::Validation::validateCoordinate(*value, name)) return std::nullopt;
  return value;
}

}  // namespace

// Builds the cross product of the two sides of each piece between semicolons, with the from side
// as the outer loop: "a,b->c,d" gives (a, c), (a, d), (b, c), (b, d). An empty text still counts
// as one piece and gives a single mapping from the empty name to default(runtime).
IvyXml::Mapping IvyXml::mappings(std::string_view conf) {
  Mapping out;
  for (const std::string& piece : nodes::split(conf, ";")) {
    // Only the first arrow divides the piece, so "a->b->c" maps a to the one name "b->c".
    const std::size_t arrow = piece.find("->");
    const std::string_view text(piece);
    const std::string_view from = arrow == std::string::npos ? text : text.substr(0, arrow);
    const std::string_view to =
        arrow == std::string::npos ? std::string_view("default(runtime)") : text.substr(arrow + 2);
    const std::vector<std::string> tos = nodes::split(to, ",");
    for (const std::string& f : nodes::split(from, ",")) {
      for (const std::string& t : tos) {
        out.emplace_back(Configuration(platform::trim(f)), Configuration(platform::trim(t)));
      }
    }
  }
  return out;
}

std::vector<IvyXml::ExclusionEntry> IvyXml::exclude(const Xml::Node& exclude) {
  const core::ExclusionPair pair = organizationAndModule(exclude);
  std::vector<std::string> configs{"*"};
  // An empty "conf" is treated like a missing one. Without this test split() would return one
  // empty piece, and the exclusion would be filed under the empty name instead of "*".
  if (std::optional<std::string> conf = nodes::attributeOpt(exclude, "conf");
      conf && !conf->empty()) {
    configs = nodes::split(*conf, ",");
  }
  std::vector<ExclusionEntry> out;
  for (std::string& config : configs) out.emplace_back(Configuration(std::move(config)), pair);
  return out;
}

std::optional<IvyXml::Override> IvyXml::override0(const Xml::Node& override) {
  std::optional<std::string> rev = nodes::attributeOpt(override, "rev");
  // An override exists to set a version, so without one there is nothing to record and section()
  // passes over the element.
  if (!rev || rev->empty()) return std::nullopt;
  auto [organization, name] = organizationAndModule(override);
  return Override(std::move(organization), std::move(name),
                  version::VersionConstraint::Lazy(std::move(*rev)));
}

core::Publication IvyXml::publication(const Xml::Node& artifact) {
  // The type is read first because the extension falls back to it: type="bundle" alone gives the
  // extension "bundle", and with neither attribute both are "jar".
  const std::string type = nodes::attributeOr(artifact, "type", "jar");
  return core::Publication::apply(nodes::attributeOr(artifact, "name", ""), core::Type(type),
                                  core::Extension(nodes::attributeOr(artifact, "ext", type)),
                                  core::Classifier(nodes::attributeOr(artifact, "classifier", "")));
}

// Prepares what dependencies() needs: the raw exclusion table, which is merged into each
// dependency, a minimized form of it inside the acceptance test, and the overrides.
IvyXml::Section IvyXml::section(const Xml::Node& dependencies) {
  Section section;
  section.exclusions = exclusionTable(dependencies);

  // Minimized once here, so that the acceptance test does not repeat the work for each mapping.
  std::map<Configuration, core::MinimizedExclusions> minimized;
  for (const auto& [config, set] : section.exclusions) {
    minimized.emplace(config, core::MinimizedExclusions::apply(set));
  }
  // The closure owns the minimized sets and holds no reference to the section or the node, so it
  // can be copied and kept after both are gone.
  section.accepts = [minimized = std::move(minimized)](const Configuration& from,
                                                       const Organization& organization,
                                                       const ModuleName& name) {
    // A module must pass both the excludes for "*" and those for its own from-configuration; a
    // configuration without excludes lets everything through. An exclude filed under test rejects
    // the module for test only, while one under "*" rejects it for each configuration.
    for (const Configuration* config : {&allConfigurations(), &from}) {
      const auto it = minimized.find(*config);
      if (it != minimized.end() && !it->second.apply(organization, name)) return false;
    }
    return true;
  };

  core::DependencyManagement::Map::Entries entries;
  for (const Xml::NodePtr& child : nodes::childrenLabelled(dependencies, "override")) {
    std::optional<Override> override = override0(*child);
    if (!override) continue;
    auto& [organization, name, constraint] = *override;
    // Type and classifier are the same in each key, so two overrides of one organisation and
    // module collide and the later one wins.
    entries.insert_or_assign(
        core::DependencyManagement::Key(std::move(organization), std::move(name), core::Type::jar(),
                                        core::Classifier::empty()),
        core::DependencyManagement::Values(Configuration::empty(), std::move(constraint),
                                           core::MinimizedExclusions::empty(), false, false));
  }
  section.overrides = core::Overrides::apply(core::DependencyManagement::Map(std::move(entries)));
  return section;
}

// Expands each "dependency" element into one entry per accepted mapping and artifact. The
// section's excludes act twice: they can reject the dependency itself through `accepts`, and they
// are also carried on the dependencies that pass.
core::Project::DependencyEntries IvyXml::dependencies(const Xml::Node& dependencies,
                                                      const ExclusionTable& exclusions,
                                                      const Acceptance& accepts,
                                                      const core::Overrides& overrides) {
  core::Project::DependencyEntries out;
  for (const Xml::NodePtr& node : nodes::childrenLabelled(dependencies, "dependency")) {
    const std::optional<std::string> organization = validAttribute(*node, "org");
    const std::optional<std::string> name = validAttribute(*node, "name");
    const std::optional<std::string> rev = validAttribute(*node, "rev");
    const std::optional<std::string> conf = nodes::attributeOpt(*node, "conf");
    // There is no default for "conf" here: an element without it is skipped just like one with a
    // missing or invalid coordinate.
    if (!organization || !name || !rev || !conf) continue;

    std::vector<core::Publication> artifacts;
    for (const Xml::NodePtr& artifact : nodes::childrenLabelled(*node, "artifact")) {
      artifacts.push_back(publication(*artifact));
    }
    // The placeholder makes the artifact loop below run once; without it a dependency that lists
    // no artifacts would produce no entry.
    if (artifacts.empty()) artifacts.push_back(core::Publication::empty());

    // Excludes written inside the dependency are not part of the acceptance test; they only join
    // the set that the dependency carries.
    const ExclusionTable local = exclusionTable(*node);
    core::ModuleAttributes attributes;
    for (auto& [key, value] : node->attributesFromNamespace(kExtraAttributesNamespace)) {
      attributes.insert_or_assign(std::move(key), std::move(value));
    }
    // Only the exact text "false" switches this off; a missing attribute or any other text leaves
    // it on.
    const bool transitive = nodes::attributeOpt(*node, "transitive") != "false";
    const core::Module module =
        core::Module::apply(Organization(*organization), ModuleName(*name), attributes);
    const version::VersionConstraint constraint = version::VersionConstraint::Lazy(*rev);

    for (const auto& [from, to] : mappings(*conf)) {
      // Rejects this mapping only; the same dependency can still be added under another
      // from-configuration.
      if (!accepts(from, module.organization(), module.name())) continue;
      // The set is a fresh copy for each mapping, since it depends on `from`. It joins four
      // sources: the section's and the dependency's own excludes, each for "*" and for `from`.
      ExclusionSet excluded = setOf(exclusions, allConfigurations());
      for (const ExclusionSet* set :
           {&setOf(exclusions, from), &setOf(local, allConfigurations()), &setOf(local, from)}) {
        excluded.insert(set->begin(), set->end());
      }
      // Two accepted mappings and two artifacts give four entries, with the artifacts of the first
      // mapping before those of the second.
      for (const core::Publication& artifact : artifacts) {
        const core::Dependency dependency =
            core::Dependency::apply(module, constraint,
                                    core::VariantSelector::ConfigurationBased(to), excluded,
                                    artifact, false, transitive)
                .withOverridesMap(overrides);
        out.emplace_back(core::Variant::Configuration(from), dependency);
      }
    }
  }
  return out;
}

}  // namespace darezeva::ivy
