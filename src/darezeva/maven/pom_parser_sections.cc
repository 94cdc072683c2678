// The handlers of the streaming POM reader's profile, licence and source-control elements.
#include <memory>
#include <set>
#include <utility>

#include "darezeva/core/activation.h"
#include "darezeva/maven/pom_assembly.h"
#include "darezeva/maven/pom_parser.h"

namespace darezeva::maven {

// Turns profile, licence and source-control elements into values for the caller's `add`. All three
// follow one cycle on the shared state: the section's start clears the element's fields, the
// handlers of its children write them, and its end builds the value from whatever was set. A
// profile goes further, nesting a section for each activation property and reusing the dependency
// handlers twice, with actions that append to the profile's own lists. Those inner elements close
// first, so the lists are complete when the profile is built.
PomParser::Handlers PomParser::profileHandlers(const Path& prefix, AddProfile add) {
  const auto content = [&](std::string_view relative, ContentHandler::Action action) {
    return contentAt(prefix, relative, std::move(action));
  };
  Handlers out;
  out.push_back(std::make_shared<const SectionHandler>(
      prefix,
      [](State& s) {
        // The activation property fields are set by each property's own start.
        s.profileId.clear();
        // Unset rather than false, so that a profile without activeByDefault stays distinct from
        // one that says false.
        s.profileActiveByDefaultOpt.reset();
        // The end copies these collections into the profile and leaves them filled, so without the
        // clearing a second profile would also hold the first one's dependencies, conditions and
        // properties.
        s.profileDependencies.clear();
        s.profileDependencyManagement.clear();
        s.profileActivationProperties.clear();
        s.profileProperties.clear();
        s.profileActivationOsArchOpt.reset();
        s.profileActivationOsFamilyOpt.reset();
        s.profileActivationOsNameOpt.reset();
        s.profileActivationOsVersionOpt.reset();
        s.profileActivationJdkOpt.reset();
      },
      [add = std::move(add)](State& s) {
        // The activation takes a set of families, while the state keeps a single text: no family
        // gives the empty set, and a repeated family element leaves the last one.
        std::set<std::string> families;
        if (s.profileActivationOsFamilyOpt) families.insert(*s.profileActivationOsFamilyOpt);
        core::Activation activation(
            s.profileActivationProperties,
            core::Activation::Os(s.profileActivationOsArchOpt, std::move(families),
                                 s.profileActivationOsNameOpt, s.profileActivationOsVersionOpt),
            s.profileActivationJdkOpt);
        add(s, core::Profile(s.profileId, s.profileActiveByDefaultOpt, std::move(activation),
                             s.profileDependencies, s.profileDependencyManagement,
                             s.profileProperties));
      }));
  out.push_back(content("id", [](State& s, std::string_view t) { s.profileId = t; }));
  out.push_back(content("activation/activeByDefault", [](State& s, std::string_view t) {
    s.profileActiveByDefaultOpt = activeByDefaultOf(t);
  }));
  out.push_back(std::make_shared<const SectionHandler>(
      under(prefix, "activation/property"),
      [](State& s) {
        // Cleared for each property, since a value is optional: after a property a with value 1, a
        // property b without value must be recorded as b with no value, not with 1.
        s.profilePropertyNameOpt.reset();
        s.profilePropertyValueOpt.reset();
      },
      [](State& s) {
        // Checked at the end because the name may follow the value inside the element.
        if (!s.profilePropertyNameOpt) {
          throw MissingValueError("Activation property without name");
        }
        // Appended in document order; two properties of the same name stay two conditions.
        s.profileActivationProperties.emplace_back(*s.profilePropertyNameOpt,
                                                   s.profilePropertyValueOpt);
      }));
  out.push_back(content("activation/property/name",
                        [](State& s, std::string_view t) { s.profilePropertyNameOpt = t; }));
  out.push_back(content("activation/property/value",
                        [](State& s, std::string_view t) { s.profilePropertyValueOpt = t; }));
  // The os element has no section of its own, so its four fields are cleared by the profile's
  // start alone. Were a profile to hold two os elements, their values would merge, the later text
  // winning field by field.
  out.push_back(content("activation/os/arch",
                        [](State& s, std::string_view t) { s.profileActivationOsArchOpt = t; }));
  out.push_back(content("activation/os/family",
                        [](State& s, std::string_view t) { s.profileActivationOsFamilyOpt = t; }));
  out.push_back(content("activation/os/name",
                        [](State& s, std::string_view t) { s.profileActivationOsNameOpt = t; }));
  out.push_back(content("activation/os/version",
                        [](State& s, std::string_view t) { s.profileActivationOsVersionOpt = t; }));
  out.push_back(content("activation/jdk", [](State& s, std::string_view t) {
    s.profileActivationJdkOpt = jdkConditionOf(t);
  }));
  // These handlers work on the same dependency fields as every other dependency list; what sets
  // this list apart is the path and the action that receives the finished dependency.
  append(out, dependencyHandlers(under(prefix, "dependencies/dependency"),
                                 [](State& s, const core::Configuration& scope,
                                    const core::Dependency& dependency) {
                                   s.profileDependencies.emplace_back(scope, dependency);
                                 }));
  // Managed dependencies have a longer path. As paths are matched whole, they never reach the
  // handlers of the plain list above, and the two lists stay separate.
  append(out, dependencyHandlers(under(prefix, "dependencyManagement/dependencies/dependency"),
                                 [](State& s, const core::Configuration& scope,
                                    const core::Dependency& dependency) {
                                   s.profileDependencyManagement.emplace_back(scope, dependency);
                                 }));
  out.push_back(std::make_shared<const PropertyHandler>(
      under(prefix, "properties/*"), [](State& s, std::string name, std::string_view text) {
        // The last occurrence of a name wins: v with 1 and then v with 2 leaves v as 2. The text
        // is a view, so it is copied to outlive the call.
        s.profileProperties.insert_or_assign(std::move(name), std::string(text));
      }));
  return out;
}

// Builds one licence per element. Its end calls `add` without any check, so a licence element with
// no children still yields a licence, with an empty name and the other three values unset.
PomParser::Handlers PomParser::licenseHandlers(const Path& prefix, AddLicense add) {
  const auto content = [&](std::string_view relative, ContentHandler::Action action) {
    return contentAt(prefix, relative, std::move(action));
  };
  Handlers out;
  out.push_back(std::make_shared<const SectionHandler>(
      prefix,
      [](State& s) {
        // Each licence starts afresh, so one licence's values never reach the next.
        s.licenseName.clear();
        // Reset to unset, not to empty text, so that an absent child can be told from an empty
        // one.
        s.licenseUrl.reset();
        s.licenseDistribution.reset();
        s.licenseComments.reset();
      },
      [add = std::move(add)](State& s) {
        add(s, core::Info::License(s.licenseName, s.licenseUrl, s.licenseDistribution,
                                   s.licenseComments));
      }));
  out.push_back(content("name", [](State& s, std::string_view t) { s.licenseName = t; }));
  out.push_back(content("url", [](State& s, std::string_view t) { s.licenseUrl = t; }));
  out.push_back(
      content("distribution", [](State& s, std::string_view t) { s.licenseDistribution = t; }));
  out.push_back(content("comments", [](State& s, std::string_view t) { s.licenseComments = t; }));
  return out;
}

// Works like the licence handlers, but all three values are optional: an element without children
// still calls `add`, with nothing set. The action decides what a second element does to the first.
PomParser::Handlers PomParser::scmHandlers(const Path& prefix, AddScm add) {
  const auto content = [&](std::string_view relative, ContentHandler::Action action) {
    return contentAt(prefix, relative, std::move(action));
  };
  Handlers out;
  out.push_back(std::make_shared<const SectionHandler>(
      prefix,
      [](State& s) {
        // A second scm element starts afresh too.
        s.scmUrl.reset();
        s.scmConnection.reset();
        s.scmDeveloperConnection.reset();
      },
      [add = std::move(add)](State& s) {
        add(s, core::Info::Scm(s.scmUrl, s.scmConnection, s.scmDeveloperConnection));
      }));
  // This url has its own field. The project's and the licence's url elements lie on other paths
  // and write elsewhere.
  out.push_back(content("url", [](State& s, std::string_view t) { s.scmUrl = t; }));
  out.push_back(content("connection", [](State& s, std::string_view t) { s.scmConnection = t; }));
  out.push_back(content("developerConnection",
                        [](State& s, std::string_view t) { s.scmDeveloperConnection = t; }));
  return out;
}

}  // namespace darezeva::maven
