// The reader of Ivy module descriptors: the "info", "configurations", "dependencies" and
// "publications" elements of a parsed descriptor become a core::Project. Everything else
// in the descriptor is ignored; only "info" and its three coordinates are mandatory, and
// malformed dependency, exclusion and override elements are skipped without a message.
//
// Pure functions of the node tree they are given; they keep no state and are safe on any
// thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "darezeva/core/coordinates.h"
#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/module.h"
#include "darezeva/core/overrides.h"
#include "darezeva/core/project.h"
#include "darezeva/core/publication.h"
#include "darezeva/util/either.h"
#include "darezeva/util/xml.h"
#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"

namespace darezeva::ivy {

// The namespace of extra attributes in Ivy module descriptors.
inline constexpr std::string_view kExtraAttributesNamespace = "http://ant.apache.org/ivy/extra";

class IvyXml {
 public:
  IvyXml() = delete;

  // (from-configuration of the project, to-configuration asked of the dependency).
  using Mapping = std::vector<std::pair<core::Configuration, core::Configuration>>;
  // A configuration and the (organisation, module name) it excludes; "*" means any.
  using ExclusionEntry = std::pair<core::Configuration, core::ExclusionPair>;
  // Exclusions grouped by configuration.
  using ExclusionTable = std::map<core::Configuration, core::ExclusionSet>;
  // Whether a dependency reached from a from-configuration passes the section's excludes.
  using Acceptance =
      std::function<bool(const core::Configuration& from, const core::Organization& organization,
                         const core::ModuleName& name)>;
  using Override = std::tuple<core::Organization, core::ModuleName, version::VersionConstraint>;
  using ConfigurationList =
      std::vector<std::pair<core::Configuration, std::vector<core::Configuration>>>;
  using PublicationMap = std::map<core::Configuration, std::vector<core::Publication>>;

  // What a "dependencies" element applies to every dependency in it: its own "exclude"
  // and "override" children.
  struct Section {
    ExclusionTable exclusions;
    Acceptance accepts;
    core::Overrides overrides;
  };

  // The project of a descriptor's root element (its label is not looked at). Errors:
  // "Info not found" without an "info" child, else those of info().
  [[nodiscard]] static util::Either<std::string, core::Project> project(
      const util::Xml::Node& root);
  // The module (extra attributes included) and version of an "info" element. Errors, the
  // first that applies: "Missing attribute organisation", then module, then revision; or
  // the validation message of one of them holding "/" or "\" (for instance
  // "organisation a/b contains invalid '/'").
  [[nodiscard]] static util::Either<std::string, std::pair<core::Module, version::Version>> info(
      const util::Xml::Node& info);
  // Each "conf" child with a "name", and the pieces of its "extends" split at ",".
  [[nodiscard]] static ConfigurationList configurations(const util::Xml::Node& configurations);
  // The publications of each configuration named by the "conf" of the "artifact" children
  // ("*" when absent), in document order.
  [[nodiscard]] static PublicationMap publications(const util::Xml::Node& publications);

  // The configuration mapping of a "conf" text: "a,b->c;d" gives (a, c), (b, c),
  // (d, default(runtime)); names trimmed, "->" split at its first occurrence only.
  [[nodiscard]] static Mapping mappings(std::string_view conf);
  // The entries of an "exclude" element: org (else "*"), module or name (else "*"), for
  // each untrimmed piece of a non-empty "conf" (else "*").
  [[nodiscard]] static std::vector<ExclusionEntry> exclude(const util::Xml::Node& exclude);
  // The organisation (else "*"), module or name (else "*") and lazily parsed version
  // constraint of an "override" element; none without a non-empty "rev".
  [[nodiscard]] static std::optional<Override> override0(const util::Xml::Node& override);
  // The publication of an "artifact" element: name (else empty), type (else "jar"), ext
  // (else the type), classifier (else empty).
  [[nodiscard]] static core::Publication publication(const util::Xml::Node& artifact);

  // The exclusion table, the acceptance test and the overrides of a "dependencies"
  // element.
  [[nodiscard]] static Section section(const util::Xml::Node& dependencies);
  // The (variant, dependency) entries of a "dependencies" element: for each complete and
  // valid "dependency" child, each mapping the section accepts and each of its artifacts
  // (the empty publication without any), in order.
  [[nodiscard]] static core::Project::DependencyEntries dependencies(
      const util::Xml::Node& dependencies, const ExclusionTable& exclusions,
      const Acceptance& accepts, const core::Overrides& overrides);
};

}  // namespace darezeva::ivy
