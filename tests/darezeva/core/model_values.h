// Short builders of model values for the dependency, dependency-management, overrides
// and dependency-set tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "darezeva/core/dependency.h"
#include "darezeva/core/dependency_management.h"
#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/overrides.h"
#include "darezeva/version/version_constraint.h"

namespace darezeva::core::testing {

using Key = DependencyManagement::Key;
using Values = DependencyManagement::Values;
using DmMap = DependencyManagement::Map;
using version::VersionConstraint;

// Empty text is accepted and is how the tests write a managed entry without a version, which
// composing can then fill in.
inline VersionConstraint vc(const std::string& text) { return VersionConstraint::Lazy(text); }

// Goes through the interning factory, so equal texts give the same instance as long as one is
// held. A slash in either part throws an AssertionError.
inline Module mod(const std::string& org, const std::string& name) {
  return Module::apply(Organization(org), ModuleName(name));
}

// A star on one side excludes everything that matches the other, so {"x", "*"} covers all of
// organisation x. Repeated pairs merge, and an empty list gives the shared empty value.
inline MinimizedExclusions excl(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  ExclusionSet set;
  for (const auto& [o, n] : pairs) set.emplace(Organization(o), ModuleName(n));
  return MinimizedExclusions::apply(set);
}

// The defaults match the key of a dependency whose publication is empty: type jar and no
// classifier.
inline Key key(const std::string& org, const std::string& name, const std::string& type = "jar",
               const std::string& classifier = "") {
  return Key(Organization(org), ModuleName(name), Type(type), Classifier(classifier));
}

inline Values values(const std::string& config, const std::string& version, bool optional = false,
                     bool global = false,
                     const MinimizedExclusions& exclusions = MinimizedExclusions::empty()) {
  // Exclusions come last in this builder but third in the constructor, ahead of the two adjacent
  // flags, which would compile just as well if swapped.
  return Values(Configuration(config), vc(version), exclusions, optional, global);
}

inline VariantSelector configSelector(const std::string& config) {
  return VariantSelector::ConfigurationBased(Configuration(config));
}

// A dependency on org:name at `version`, with the configuration selector of `config`.
inline Dependency dep(const std::string& org, const std::string& name, const std::string& version,
                      const std::string& config = "",
                      const MinimizedExclusions& exclusions = MinimizedExclusions::empty()) {
  // The dependency starts out as not optional with an empty publication; tests that need otherwise
  // derive it with the with... methods.
  return Dependency::apply(mod(org, name), vc(version), configSelector(config), exclusions,
                           Publication::empty(), false, true);
}

}  // namespace darezeva::core::testing
