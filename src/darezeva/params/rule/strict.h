// The strict rule: fails when the resolution evicted a version that some module asked for
// and that the retained version does not satisfy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/error/conflict/unsatisfied_rule.h"
#include "darezeva/error/resolution_error.h"
#include "darezeva/graph/conflict.h"
#include "darezeva/params/rule/module_matcher.h"
#include "darezeva/params/rule/rule.h"
#include "platform/environment.h"

namespace darezeva::params::rule {

// An immutable record of five fields: the matchers of the modules to include and to
// exclude, whether modules are included by default (then only `exclude` is consulted,
// else only `include`), whether a conflict on a module whose forced version accepts the
// retained version is ignored, and whether versions compare loosely on their first two
// items.
class Strict final : public Rule {
 public:
  class EvictedDependencies;
  class UnsatisfiableRule;

  // The five fields in their order. The defaults: no matchers, every module included,
  // forced versions honoured, exact versions.
  struct Fields {
    ModuleMatcherSet include = {};
    ModuleMatcherSet exclude = {};
    bool includeByDefault = true;
    bool ignoreIfForcedVersion = true;
    bool semVer = false;
  };

  Strict() : Strict(Fields{}) {}
  // The matcher sets keep the first of equal matchers.
  explicit Strict(Fields fields);

  [[nodiscard]] const Fields& fields() const noexcept { return f_; }
  [[nodiscard]] const ModuleMatcherSet& include() const noexcept { return f_.include; }
  [[nodiscard]] const ModuleMatcherSet& exclude() const noexcept { return f_.exclude; }
  [[nodiscard]] bool includeByDefault() const noexcept { return f_.includeByDefault; }
  [[nodiscard]] bool ignoreIfForcedVersion() const noexcept { return f_.ignoreIfForcedVersion; }
  [[nodiscard]] bool semVer() const noexcept { return f_.semVer; }

  // Copies with one field replaced.
  [[nodiscard]] Strict withInclude(ModuleMatcherSet include) const;
  [[nodiscard]] Strict withExclude(ModuleMatcherSet exclude) const;
  [[nodiscard]] Strict withIncludeByDefault(bool includeByDefault) const;
  [[nodiscard]] Strict withIgnoreIfForcedVersion(bool ignoreIfForcedVersion) const;
  [[nodiscard]] Strict withSemVer(bool semVer) const;

  // Whether the rule looks at conflicts on `module`.
  [[nodiscard]] bool covers(const core::Module& module) const;
  // The conflicts of the resolution (without exclusions, loosely with semVer) that this
  // rule reports, in the order of Conflict::conflicted.
  [[nodiscard]] std::vector<graph::Conflict::Conflicted> evicted(
      const core::Resolution& resolution) const;

  // No value when nothing is evicted, else an EvictedDependencies of the evicted list,
  // coloured as the process environment says.
  [[nodiscard]] std::optional<Finding> check(const core::Resolution& resolution) const override;
  // Always the Strict::UnsatisfiableRule error: the strict rule repairs nothing.
  [[nodiscard]] util::Either<Error, core::Resolution> tryResolve(
      const core::Resolution& resolution, const Finding& failure) const override;
  [[nodiscard]] std::shared_ptr<const Rule> share() const override;

  // The five fields equal.
  friend bool operator==(const Strict& a, const Strict& b) noexcept;
  // The record hash of "Strict" over the five fields (the matcher sets by an
  // order-independent sum).
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  // "Strict(Set(...), Set(...), includeByDefault, ignoreIfForcedVersion, semVer)".
  [[nodiscard]] std::string toString() const override;

 private:
  // A copy with `field` set to `value`, through the constructor.
  template <class T>
  [[nodiscard]] Strict with(T Fields::*field, T value) const;

  Fields f_;
};

// The finding of the strict rule: "Found evicted dependencies:\n" followed by the text of
// each evicted conflict and "\n", under the rule's prefix.
class Strict::EvictedDependencies final : public error::conflict::UnsatisfiedRule {
 public:
  // The conflict texts are coloured when the coloured-output switch of `env` is on.
  EvictedDependencies(std::shared_ptr<const Strict> rule,
                      std::vector<graph::Conflict::Conflicted> evicted,
                      const platform::Environment& env = platform::Environment::process());

  [[nodiscard]] const std::vector<graph::Conflict::Conflicted>& evicted() const noexcept {
    return evicted_;
  }
  [[nodiscard]] std::string_view typeName() const noexcept override;

 private:
  std::vector<graph::Conflict::Conflicted> evicted_;
};

// The strict rule in repair mode: the message is the finding's and the cause is it.
class Strict::UnsatisfiableRule final : public error::ResolutionError::UnsatisfiableRule {
 public:
  UnsatisfiableRule(core::Resolution resolution, std::shared_ptr<const Strict> rule,
                    std::shared_ptr<const EvictedDependencies> conflict);
  [[nodiscard]] std::string_view typeName() const noexcept override;
};

}  // namespace darezeva::params::rule
