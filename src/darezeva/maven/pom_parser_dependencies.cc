// The handlers of one dependency element of the streaming POM reader.
#include <memory>
#include <utility>

#include "darezeva/core/module.h"
#include "darezeva/core/publication.h"
#include "darezeva/core/variant_selector.h"
#include "darezeva/maven/pom_parser.h"
#include "darezeva/version/version_constraint.h"

namespace darezeva::maven {

// Turns one dependency element into a core::Dependency. The section handler at the prefix clears
// the shared dependency fields when the element opens, the content handlers fill them as its
// children close, and the section's end builds the value and passes it to `add` with its scope.
// Because children close before their parent, they may come in any order. Each exclusion is a
// nested section that runs the same cycle on its own two fields and adds its pair before the
// dependency ends.
PomParser::Handlers PomParser::dependencyHandlers(const Path& prefix, AddDependency add) {
  const auto content = [&](std::string_view relative, ContentHandler::Action action) {
    return contentAt(prefix, relative, std::move(action));
  };
  Handlers out;
  out.push_back(std::make_shared<const SectionHandler>(
      prefix,
      [](State& s) {
        // The exclusion fields are set by each exclusion's own start.
        s.dependencyGroupIdOpt.reset();
        s.dependencyArtifactIdOpt.reset();
        // Without these resets a dependency would inherit from the one before it: after one with
        // version 1.2 and scope test, one that names neither would get both.
        s.dependencyVersion.clear();
        s.dependencyOptional = false;
        s.dependencyScope = core::Configuration();
        s.dependencyType = core::Type();
        s.dependencyClassifier = core::Classifier();
        s.dependencyExclusions.clear();
      },
      [add = std::move(add)](State& s) {
        // Only presence is tested, groupId first, so a dependency lacking both reports the
        // groupId. A missing version is no error here: the constraint is made from the empty text.
        if (!s.dependencyGroupIdOpt) throw MissingValueError("Dependency without groupId");
        if (!s.dependencyArtifactIdOpt) throw MissingValueError("Dependency without artifactId");
        const core::Module module =
            core::Module::apply(*s.dependencyGroupIdOpt, *s.dependencyArtifactIdOpt);
        const core::Dependency dependency = core::Dependency::apply(
            module, version::VersionConstraint::Lazy(s.dependencyVersion),
            core::VariantSelector::emptyConfiguration(), s.dependencyExclusions,
            s.dependencyPublication(), s.dependencyOptional, /*transitive=*/true);
        add(s, s.dependencyScope, dependency);
      }));
  out.push_back(content("groupId", [](State& s, std::string_view t) {
    s.dependencyGroupIdOpt = core::Organization(t);
  }));
  out.push_back(content("artifactId", [](State& s, std::string_view t) {
    s.dependencyArtifactIdOpt = core::ModuleName(t);
  }));
  out.push_back(content("version", [](State& s, std::string_view t) { s.dependencyVersion = t; }));
  // Exactly "true" counts after trimming; "TRUE" or an unresolved property reference gives false.
  out.push_back(content("optional",
                        [](State& s, std::string_view t) { s.dependencyOptional = t == "true"; }));
  out.push_back(content(
      "scope", [](State& s, std::string_view t) { s.dependencyScope = core::Configuration(t); }));
  out.push_back(
      content("type", [](State& s, std::string_view t) { s.dependencyType = core::Type(t); }));
  out.push_back(content("classifier", [](State& s, std::string_view t) {
    s.dependencyClassifier = core::Classifier(t);
  }));
  out.push_back(std::make_shared<const SectionHandler>(
      under(prefix, "exclusions/exclusion"),
      [](State& s) {
        // An omitted half stays a wildcard: an exclusion naming just groupId org.a is recorded as
        // org.a with "*".
        s.dependencyExclusionGroupId = "*";
        s.dependencyExclusionArtifactId = "*";
      },
      [](State& s) {
        s.dependencyExclusions.emplace(core::Organization(s.dependencyExclusionGroupId),
                                       core::ModuleName(s.dependencyExclusionArtifactId));
      }));
  out.push_back(content("exclusions/exclusion/groupId",
                        [](State& s, std::string_view t) { s.dependencyExclusionGroupId = t; }));
  out.push_back(content("exclusions/exclusion/artifactId",
                        [](State& s, std::string_view t) { s.dependencyExclusionArtifactId = t; }));
  return out;
}

}  // namespace darezeva::maven
