// Which modules a rule looks at: a pattern over the organization and the name of a module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/core/module.h"
#include "platform/record.h"

namespace darezeva::params::rule {

// An organization pattern and a name pattern, in which "*" stands for any run of
// characters (the empty run included) and every other character for itself. A module
// matches when both parts do; its attributes play no part. An immutable value.
class ModuleMatcher {
 public:
  ModuleMatcher(std::string organization, std::string name)
      : organization_(std::move(organization)), name_(std::move(name)) {}

  [[nodiscard]] const std::string& organization() const noexcept { return organization_; }
  [[nodiscard]] const std::string& name() const noexcept { return name_; }

  [[nodiscard]] bool matches(const core::Module& module) const;
  // Whether `text` matches the pattern `pattern` ("*" for any run).
  [[nodiscard]] static bool matchesPattern(std::string_view pattern, std::string_view text);

  friend bool operator==(const ModuleMatcher&, const ModuleMatcher&) = default;
  // The record hash of "ModuleMatcher" over the two patterns.
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  // "ModuleMatcher(" + organization + ":" + name + ")".
  [[nodiscard]] std::string toString() const;

 private:
  std::string organization_;
  std::string name_;
};

// A set of matchers, each once, in the order first added.
using ModuleMatcherSet = std::vector<ModuleMatcher>;

// Whether some matcher of the set matches the module.
[[nodiscard]] bool anyMatches(const ModuleMatcherSet& matchers, const core::Module& module);

}  // namespace darezeva::params::rule
