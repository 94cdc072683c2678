/*
 * Turns a rule's check into the outcome its mode asks for, so that a derived rule supplies the
 * test and the repair without handling the modes.
 */
#include "darezeva/params/rule/rule.h"

#include <memory>
#include <ostream>
#include <utility>

#include "darezeva/error/conflict/unsatisfied_rule.h"
#include "darezeva/error/resolution_error.h"

namespace darezeva::params::rule {

std::string_view toString(RuleResolution resolution) noexcept {
  switch (resolution) {
    case RuleResolution::Fail:
      return "Fail";
    case RuleResolution::Warn:
      return "Warn";
    case RuleResolution::TryResolve:
      return "TryResolve";
  }
  return "";
}

std::ostream& operator<<(std::ostream& out, RuleResolution resolution) {
  return out << toString(resolution);
}

Rule::Outcome Rule::enforce(const core::Resolution& resolution, RuleResolution mode) const {
  const std::optional<Finding> finding = check(resolution);
  if (!finding) return Unchanged{};
  switch (mode) {
    case RuleResolution::Fail:
      // The error holds what share() gives, not a pointer to this object, so it can outlive the
      // rule.
      return Failed{
          std::make_shared<const error::conflict::StrictRule>(resolution, share(), *finding)};
    case RuleResolution::Warn:
      return Reported{*finding};
    case RuleResolution::TryResolve:
      // Fail and Warn have returned by now, so neither attempts a repair.
      break;
  }
  util::Either<Error, core::Resolution> resolved = tryResolve(resolution, *finding);
  // The rule's own error is passed on as it is, not wrapped in a StrictRule.
  if (!resolved) return Failed{std::move(resolved.error())};
  return Changed{*std::move(resolved)};
}

std::ostream& operator<<(std::ostream& out, const Rule& rule) { return out << rule.toString(); }

}  // namespace darezeva::params::rule
