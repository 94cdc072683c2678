/*
 * Builds the texts of the resolution errors and merges several failures into one value. The
 * constructors hand a complete message to the base class before they move arguments into their own
 * members, so the message code still reads them intact. Merging flattens groups first and then
 * chooses between returning a lone error and wrapping the rest in a Several, whose text is made
 * from the messages of its parts.
 */
#include "darezeva/error/resolution_error.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/compatibility/colored_output.h"
#include "darezeva/error/conflict/unsatisfied_rule.h"
#include "platform/url.h"

namespace darezeva::error {
namespace {

// The header line always ends in a newline, so an empty error list leaves the message ending
// there. Errors "a\nb" and "c" give "  a\n  b\n  c" below the header.
std::string cantDownloadMessage(const core::Module& module,
                                const version::VersionConstraint& versionConstraint,
                                const std::vector<std::string>& perRepositoryErrors) {
  std::string out =
      "Error downloading " + module.repr() + ":" + versionConstraint.asString() + "\n";
  for (std::size_t i = 0; i < perRepositoryErrors.size(); ++i) {
    if (i > 0) out += '\n';
    out += "  ";
    // Masking runs on the whole error text before it is copied character by character. The copy
    // adds the indent after every inner newline, so a multi-line error stays under the header.
    for (const char c : platform::maskedUrls(perRepositoryErrors[i])) {
      out += c;
      if (c == '\n') out += "  ";
    }
  }
  return out;
}

// Needs a non-null head and no null entries in tail, because every pointer is dereferenced.
std::string severalMessage(const ResolutionError::SimplePtr& head,
                           const std::vector<ResolutionError::SimplePtr>& tail) {
  std::string out = head->what();
  for (const ResolutionError::SimplePtr& e : tail) {
    out += '\n';
    out += e->what();
  }
  return out;
}

}  // namespace

ResolutionError::Ptr ResolutionError::from(const Ptr& head, const std::vector<Ptr>& tail) {
  std::vector<SimplePtr> flat;
  // Null entries are skipped. A Several is replaced by its head and tail, and one level is enough
  // because those are typed as Simple and so cannot be groups.
  const auto add = [&flat](const Ptr& e) {
    if (e == nullptr) return;
    if (const auto* several = dynamic_cast<const Several*>(e.get())) {
      flat.push_back(several->head());
      flat.insert(flat.end(), several->tail().begin(), several->tail().end());
    } else {
      // The cast is unchecked: it relies on every error that is not a Several deriving from
      // Simple. A new class derived directly from ResolutionError would break it.
      flat.push_back(std::static_pointer_cast<const Simple>(e));
    }
  };
  add(head);
  for (const Ptr& e : tail) add(e);
  // The list is empty only when head and every tail entry were null.
  if (flat.empty()) throw std::logic_error("assertion failed");
  if (flat.size() == 1) return flat.front();
  SimplePtr first = flat.front();
  flat.erase(flat.begin());
  return std::make_shared<const Several>(std::move(first), std::move(flat));
}

std::string ResolutionError::defaultRenderModuleVersion(const core::Module& module,
                                                        const std::string& version) {
  return module.repr() + ":" + version;
}

ResolutionError::MaximumIterationReached::MaximumIterationReached(core::Resolution resolution)
    : Simple(std::move(resolution), "Maximum number of iterations reached", nullptr) {}

std::string_view ResolutionError::MaximumIterationReached::typeName() const noexcept {
  return "darezeva.error.ResolutionError.MaximumIterationReached";
}

ResolutionError::CantDownloadModule::CantDownloadModule(
    core::Resolution resolution, core::Module module, version::VersionConstraint versionConstraint,
    std::vector<std::string> perRepositoryErrors)
    : Simple(std::move(resolution),
             cantDownloadMessage(module, versionConstraint, perRepositoryErrors), nullptr),
      module_(std::move(module)),
      versionConstraint_(std::move(versionConstraint)),
      perRepositoryErrors_(std::move(perRepositoryErrors)) {}

std::string_view ResolutionError::CantDownloadModule::typeName() const noexcept {
  return "darezeva.error.ResolutionError.CantDownloadModule";
}

// The resolution is copied into the base, not moved, because the message argument reads it in the
// same call and the order in which arguments are evaluated is unspecified.
ResolutionError::ConflictingDependencies::ConflictingDependencies(
    core::Resolution resolution, core::Resolution::Conflicts dependencies,
    const RenderModuleVersion& renderModuleVersion, const platform::Environment& env)
    : Simple(resolution,
             conflictingDependenciesErrorMessage(
                 resolution, renderModuleVersion,
                 util::Print::Colors::of(core::compatibility::coloredOutput(env))),
             nullptr),
      dependencies_(std::move(dependencies)) {}

std::string_view ResolutionError::ConflictingDependencies::typeName() const noexcept {
  return "darezeva.error.ResolutionError.ConflictingDependencies";
}

// The finding is shared by two pointers: the base keeps it as the cause, and conflict_ keeps its
// concrete type. The base therefore gets a copy, and the move comes last.
ResolutionError::UnsatisfiableRule::UnsatisfiableRule(
    core::Resolution resolution, std::shared_ptr<const params::rule::Rule> rule,
    std::shared_ptr<const conflict::UnsatisfiedRule> conflict, const std::string& message)
    : Simple(std::move(resolution), message, conflict),
      rule_(std::move(rule)),
      conflict_(std::move(conflict)) {}

// The base is initialised first, so head is still set when its resolution and message are read.
// The moves into head_ and tail_ follow.
ResolutionError::Several::Several(SimplePtr head, std::vector<SimplePtr> tail)
    : ResolutionError(head->resolution(), severalMessage(head, tail), nullptr),
      head_(std::move(head)),
      tail_(std::move(tail)) {}

std::string_view ResolutionError::Several::typeName() const noexcept {
  return "darezeva.error.ResolutionError.Several";
}

}  // namespace darezeva::error
