/*
 * Builds the texts of rule findings and of the strict-rule error, which embeds the printed form of
 * its finding.
 */
#include "darezeva/error/conflict/unsatisfied_rule.h"

#include <ostream>
#include <utility>

#include "darezeva/params/rule/rule.h"

namespace darezeva::error::conflict {

// The base class is initialized before rule_, so the message can still read `rule` before it is
// moved from.
UnsatisfiedRule::UnsatisfiedRule(std::shared_ptr<const params::rule::Rule> rule,
                                 std::string_view description)
    : std::runtime_error("Unsatisfied rule " + rule->toString() + ": " + std::string(description)),
      rule_(std::move(rule)) {}

std::string UnsatisfiedRule::toString() const {
  std::string out(typeName());
  out += ": ";
  out += what();
  return out;
}

// `rule` and `conflict` are copied, not moved, because the message argument also dereferences them
// and the order in which arguments are evaluated is unspecified.
StrictRule::StrictRule(core::Resolution resolution, std::shared_ptr<const params::rule::Rule> rule,
                       std::shared_ptr<const UnsatisfiedRule> conflict)
    : UnsatisfiableRule(std::move(resolution), rule, conflict,
                        "Rule " + rule->toString() + " not satisfied: " + conflict->toString()) {}

std::string_view StrictRule::typeName() const noexcept {
  return "darezeva.error.conflict.StrictRule";
}

std::ostream& operator<<(std::ostream& out, const UnsatisfiedRule& finding) {
  return out << finding.toString();
}

}  // namespace darezeva::error::conflict
