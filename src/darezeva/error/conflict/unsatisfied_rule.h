// The findings of resolution rules, and the error that fails a request when the strict
// rule is enforced in failure mode.
#pragma once

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "darezeva/core/resolution.h"
#include "darezeva/error/resolution_error.h"

namespace darezeva::params::rule {
class Rule;
}  // namespace darezeva::params::rule

namespace darezeva::error::conflict {

// What a rule found wrong in a resolution: "Unsatisfied rule " + the rule's printed form
// + ": " + the rule's description of the finding. No cause. The cases live with their
// rules. Immutable; shared between threads.
class UnsatisfiedRule : public std::runtime_error {
 public:
  [[nodiscard]] const std::shared_ptr<const params::rule::Rule>& rule() const noexcept {
    return rule_;
  }
  // The full name of the concrete type.
  [[nodiscard]] virtual std::string_view typeName() const noexcept = 0;
  [[nodiscard]] std::string message() const { return what(); }
  // The type's full name, ": " and the message.
  [[nodiscard]] std::string toString() const;

 protected:
  // `rule` must not be null.
  UnsatisfiedRule(std::shared_ptr<const params::rule::Rule> rule, std::string_view description);

 private:
  std::shared_ptr<const params::rule::Rule> rule_;
};

// The strict rule not satisfied, in failure mode: "Rule " + the rule's printed form +
// " not satisfied: " + the finding's printed form. The cause is the finding.
class StrictRule final : public ResolutionError::UnsatisfiableRule {
 public:
  // Neither pointer may be null.
  StrictRule(core::Resolution resolution, std::shared_ptr<const params::rule::Rule> rule,
             std::shared_ptr<const UnsatisfiedRule> conflict);
  [[nodiscard]] std::string_view typeName() const noexcept override;
};

std::ostream& operator<<(std::ostream& out, const UnsatisfiedRule& finding);

}  // namespace darezeva::error::conflict
