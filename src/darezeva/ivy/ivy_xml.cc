/*
 * Turns the node tree of an Ivy module descriptor into a core::Project. project() drives the
 * reading: the "info" element comes first, and its absence or a bad coordinate in it ends the
 * reading with an error. The dependencies, configurations and publications follow, each with a
 * fallback when its element is missing. Extra attributes of the module are divided on the way,
 * some staying on the module and some becoming project properties. The publications are laid out
 * last, because they depend on the list of declared configurations.
 */
#include "darezeva/ivy/ivy_xml.h"

#include <utility>

#include "darezeva/core/info.h"
#include "darezeva/core/validation.h"
#include "darezeva/ivy/ivy_xml_nodes.h"
#include "platform/text.h"

namespace darezeva::ivy {
namespace {

using core::Configuration;
using util::Xml;

// Extra attributes whose key starts with this become project properties in project() instead of
// module attributes.
constexpr std::string_view kInfoPrefix = "info.";

// A mandatory coordinate of the "info" element: present and valid under its own name.
util::Either<std::string, std::string> coordinate(const Xml::Node& info, std::string_view name) {
  // A missing attribute returns the error of attribute() unchanged, so only present values reach
  // the validation.
  util::Either<std::string, std::string> value = info.attribute(name);
  if (!value) return value;
  return core::Validation::validateCoordinate(*value, name);
}

// Collects the optional parts of the "info" element, where a gap is not an error. The home page is
// an attribute of the "description" element, so without that element both texts stay empty.
core::Info descriptiveInfo(const Xml::Node& info) {
  std::string description;
  std::string homePage;
  if (const Xml::NodePtr node = nodes::firstChildLabelled(info, "description")) {
    description = std::string(platform::trim(node->textContent()));
    homePage = nodes::attributeOr(*node, "homepage", "");
  }
  std::vector<core::Info::NameAndUrl> licenses;
  for (const Xml::NodePtr& license : nodes::childrenLabelled(info, "license")) {
    // A license without a name is left out, while one without a url is kept with no url.
    if (std::optional<std::string> name = nodes::attributeOpt(*license, "name")) {
      licenses.emplace_back(std::move(*name), nodes::attributeOpt(*license, "url"));
    }
  }
  std::optional<util::DateTime> publication;
  if (const std::optional<std::string> time = nodes::attributeOpt(info, "publication")) {
    publication = Xml::parseDateTime(*time);
  }
  return core::Info::apply(std::move(description), std::move(homePage), licenses, {}, publication,
                           std::nullopt);
}

// The publications of the project: the default jar without a "publications" element,
// else those of each declared configuration followed by those of every configuration.
core::Project::Publications projectPublications(const std::optional<IvyXml::PublicationMap>& map,
                                                const IvyXml::ConfigurationList& configurations,
                                                const core::Module& module) {
  // No map means that the descriptor has no "publications" element. An empty map means that the
  // element gave no entries, and the project then has no publications instead of the default jar.
  if (!map) {
    return {{Configuration("*"),
             core::Publication::apply(module.name().value(), core::Type::jar(),
                                      core::Extension::jar(), core::Classifier::empty())}};
  }
  const auto listOf = [&map](const Configuration& config) {
    const auto it = map->find(config);
    return it == map->end() ? std::vector<core::Publication>{} : it->second;
  };
  const std::vector<core::Publication> general = listOf(Configuration("*"));
  core::Project::Publications out;
  // The declared configurations are walked, not the map, so an artifact filed under an undeclared
  // configuration is left out. With compile and test declared, artifact x under "*" and y under
  // test, the result is (compile, x), (test, y), (test, x).
  for (const auto& entry : configurations) {
    const Configuration& config = entry.first;
    for (const core::Publication& publication : listOf(config))
      out.emplace_back(config, publication);
    for (const core::Publication& publication : general) out.emplace_back(config, publication);
  }
  return out;
}

}  // namespace

util::Either<std::string, std::pair<core::Module, version::Version>> IvyXml::info(
    const Xml::Node& info) {
  using Result = util::Either<std::string, std::pair<core::Module, version::Version>>;
  // Each coordinate is checked before the next one is read, which fixes the error that is reported
  // when several are wrong.
  const auto organization = coordinate(info, "organisation");
  if (!organization) return Result(std::unexpect, organization.error());
  const auto name = coordinate(info, "module");
  if (!name) return Result(std::unexpect, name.error());
  const auto revision = coordinate(info, "revision");
  if (!revision) return Result(std::unexpect, revision.error());

  core::ModuleAttributes attributes;
  // If a key comes up twice, the later value replaces the earlier one.
  for (auto& [key, value] : info.attributesFromNamespace(kExtraAttributesNamespace)) {
    attributes.insert_or_assign(std::move(key), std::move(value));
  }
  return std::pair(
      core::Module::apply(core::Organization(*organization), core::ModuleName(*name), attributes),
      version::Version(*revision));
}

IvyXml::ConfigurationList IvyXml::configurations(const Xml::Node& configurations) {
  ConfigurationList out;
  for (const Xml::NodePtr& conf : nodes::childrenLabelled(configurations, "conf")) {
    std::optional<std::string> name = nodes::attributeOpt(*conf, "name");
    // The name is the key of the entry, so an unnamed "conf" is dropped together with its
    // "extends".
    if (!name) continue;
    std::vector<Configuration> extends;
    if (const std::optional<std::string> text = nodes::attributeOpt(*conf, "extends")) {
      for (std::string& piece : nodes::split(*text, ",")) extends.emplace_back(std::move(piece));
    }
    out.emplace_back(Configuration(std::move(*name)), std::move(extends));
  }
  return out;
}

IvyXml::PublicationMap IvyXml::publications(const Xml::Node& publications) {
  PublicationMap out;
  for (const Xml::NodePtr& artifact : nodes::childrenLabelled(publications, "artifact")) {
    const core::Publication publication = IvyXml::publication(*artifact);
    // An artifact without "conf" is filed under "*", which projectPublications() later adds to
    // each declared configuration. With conf="compile,test" the same publication is filed under
    // both names.
    std::vector<std::string> configs{"*"};
    if (const std::optional<std::string> conf = nodes::attributeOpt(*artifact, "conf")) {
      configs = nodes::split(*conf, ",");
    }
    for (std::string& config : configs)
      out[Configuration(std::move(config))].push_back(publication);
  }
  return out;
}

util::Either<std::string, core::Project> IvyXml::project(const Xml::Node& root) {
  using Result = util::Either<std::string, core::Project>;
  const Xml::NodePtr infoNode = nodes::firstChildLabelled(root, "info");
  if (!infoNode) return Result(std::unexpect, "Info not found");
  auto read = info(*infoNode);
  if (!read) return Result(std::unexpect, std::move(read).error());
  auto [module, version] = std::move(*read);

  core::Project::Properties properties;
  core::ModuleAttributes kept;
  // A key such as "info.x" moves to the properties with its prefix kept; the other keys stay on
  // the module.
  for (const auto& [key, value] : module.attributes()) {
    if (std::string_view(key).starts_with(kInfoPrefix)) {
      properties.emplace_back(key, value);
    } else {
      kept.emplace(key, value);
    }
  }
  // The module is rebuilt only when an attribute was moved out, and before it is handed to the
  // project, so that its identity no longer includes the properties.
  if (!properties.empty()) module = core::Module::apply(module.organization(), module.name(), kept);

  core::Project::DependencyEntries dependencies;
  if (const Xml::NodePtr node = nodes::firstChildLabelled(root, "dependencies")) {
    // The section is read before any dependency, so its excludes and overrides apply to each one
    // wherever they stand among the siblings.
    const Section section = IvyXml::section(*node);
    dependencies =
        IvyXml::dependencies(*node, section.exclusions, section.accepts, section.overrides);
  }

  // The single default configuration holds only when the element is missing. An element without a
  // named "conf" replaces it with an empty list, and a "publications" element then yields nothing.
  ConfigurationList configurationList{{Configuration::default_(), {}}};
  if (const Xml::NodePtr node = nodes::firstChildLabelled(root, "configurations")) {
    configurationList = configurations(*node);
  }
  core::Project::Configurations configurationMap;
  for (const auto& [config, extends] : configurationList) {
    // For a name declared twice the later "extends" wins in the map, while the list keeps both
    // entries.
    configurationMap.insert_or_assign(config, extends);
  }

  // Stays unset without the element, which is how projectPublications() knows to supply the
  // default jar.
  std::optional<PublicationMap> publicationMap;
  if (const Xml::NodePtr node = nodes::firstChildLabelled(root, "publications")) {
    publicationMap = publications(*node);
  }

  // The module is passed without a move because projectPublications() reads it in the same
  // argument list, whose evaluation order is not fixed. The overrides given here are empty since
  // dependencies() has already attached the section's overrides to each dependency.
  return core::Project::apply(module, std::move(version), std::move(dependencies),
                              std::move(configurationMap), std::nullopt, {}, std::move(properties),
                              {}, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
                              projectPublications(publicationMap, configurationList, module),
                              descriptiveInfo(*infoNode), core::Overrides::empty(), {}, {});
}

}  // namespace darezeva::ivy
