// Which modules a per-module setting of the resolution parameters applies to.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "darezeva/core/module.h"
#include "darezeva/params/rule/module_matcher.h"

namespace darezeva::params {

// An immutable record of three fields: the matchers of the modules left out, those taken
// in, and whether a module is taken in by default. With includeByDefault a module matches
// unless an `exclude` matcher matches it; without, only when an `include` matcher does
// (the coverage test of the strict rule, so a rule made of these matchers covers exactly
// the modules they match).
class ModuleMatchers {
 public:
  ModuleMatchers(rule::ModuleMatcherSet exclude, rule::ModuleMatcherSet include,
                 bool includeByDefault = true);

  // Every module matches.
  [[nodiscard]] static ModuleMatchers all();
  // Only the modules that one of `include` matches.
  [[nodiscard]] static ModuleMatchers only(rule::ModuleMatcherSet include);

  [[nodiscard]] const rule::ModuleMatcherSet& exclude() const noexcept { return exclude_; }
  [[nodiscard]] const rule::ModuleMatcherSet& include() const noexcept { return include_; }
  [[nodiscard]] bool includeByDefault() const noexcept { return includeByDefault_; }

  [[nodiscard]] bool matches(const core::Module& module) const;

  friend bool operator==(const ModuleMatchers&, const ModuleMatchers&) = default;
  // The record hash of "ModuleMatchers" over the three fields (the matcher sets by the
  // order-independent set hash).
  [[nodiscard]] std::int32_t hashCode() const;
  // "ModuleMatchers(Set(...), Set(...), includeByDefault)".
  [[nodiscard]] std::string toString() const;

 private:
  rule::ModuleMatcherSet exclude_;
  rule::ModuleMatcherSet include_;
  bool includeByDefault_;
};

std::ostream& operator<<(std::ostream& out, const ModuleMatchers& matchers);

}  // namespace darezeva::params
