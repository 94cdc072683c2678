// Resolution rules: tests applied to a finished resolution, each enforced in one of three
// modes (fail the request, report a warning, or try to repair the resolution).
//
// This header names the error types only; the rules' sources build them.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "darezeva/core/resolution.h"
#include "darezeva/util/either.h"

namespace darezeva::error {
class ResolutionError;
}  // namespace darezeva::error

namespace darezeva::error::conflict {
class UnsatisfiedRule;
}  // namespace darezeva::error::conflict

namespace darezeva::params::rule {

// What a failing rule does.
enum class RuleResolution { Fail, Warn, TryResolve };

// "Fail", "Warn" or "TryResolve".
[[nodiscard]] std::string_view toString(RuleResolution resolution) noexcept;
std::ostream& operator<<(std::ostream& out, RuleResolution resolution);

// A rule: immutable, shared between threads; its failures are values.
class Rule {
 public:
  using Finding = std::shared_ptr<const error::conflict::UnsatisfiedRule>;
  // An error derived from ResolutionError::UnsatisfiableRule.
  using Error = std::shared_ptr<const error::ResolutionError>;

  // The four outcomes of enforce.
  struct Failed {
    Error error;
  };
  struct Reported {
    Finding conflict;
  };
  struct Unchanged {};
  struct Changed {
    core::Resolution resolution;
  };
  using Outcome = std::variant<Failed, Reported, Unchanged, Changed>;

  virtual ~Rule() = default;

  // Nothing when the rule holds, else its finding.
  [[nodiscard]] virtual std::optional<Finding> check(const core::Resolution& resolution) const = 0;
  // An error, or a resolution in which the finding is repaired.
  [[nodiscard]] virtual util::Either<Error, core::Resolution> tryResolve(
      const core::Resolution& resolution, const Finding& failure) const = 0;
  // The check, and what `mode` makes of a failure: Fail gives a StrictRule error of the
  // resolution, this rule and the finding, Warn the finding, TryResolve what tryResolve gives. A
  // rule that holds gives Unchanged in every mode.
  [[nodiscard]] Outcome enforce(const core::Resolution& resolution, RuleResolution mode) const;

  // A shared copy of this rule, for the values that keep it.
  [[nodiscard]] virtual std::shared_ptr<const Rule> share() const = 0;
  // The rule's printed form.
  [[nodiscard]] virtual std::string toString() const = 0;
};

std::ostream& operator<<(std::ostream& out, const Rule& rule);

}  // namespace darezeva::params::rule
