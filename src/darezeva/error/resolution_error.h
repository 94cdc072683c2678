// The failures of a resolve request: each keeps the resolution it is about.
//
// Every value is either one of the Simple cases or a Several that gathers them; a Several
// never holds another Several. Errors are shared, immutable and complete when their
// constructor returns.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/core/dependency.h"
#include "darezeva/core/module.h"
#include "darezeva/core/resolution.h"
#include "darezeva/error/darezeva_error.h"
#include "darezeva/util/print.h"
#include "darezeva/version/version_constraint.h"
#include "platform/environment.h"

namespace darezeva::params::rule {
class Rule;
}  // namespace darezeva::params::rule

namespace darezeva::error::conflict {
class UnsatisfiedRule;
}  // namespace darezeva::error::conflict

namespace darezeva::error {

class ResolutionError : public DarezevaError {
 public:
  class Simple;
  class MaximumIterationReached;
  class CantDownloadModule;
  class ConflictingDependencies;
  class UnsatisfiableRule;
  class Several;

  using Ptr = std::shared_ptr<const ResolutionError>;
  using SimplePtr = std::shared_ptr<const Simple>;
  // The text of a module at a version in a conflict message.
  using RenderModuleVersion = std::function<std::string(const core::Module&, const std::string&)>;

  [[nodiscard]] const core::Resolution& resolution() const noexcept { return resolution_; }

  // The errors of head and tail, a Several contributing its own errors, as one error: the
  // only one itself (the very same value) or a new Several of them all, in order. Throws
  // std::logic_error "assertion failed" when head is null.
  [[nodiscard]] static Ptr from(const Ptr& head, const std::vector<Ptr>& tail);

  // "Conflicting dependencies:\n" followed, for each module of the resolution's conflicts
  // in module order that its reverse module trees reach, by a block: the wanted versions
  // and the tree of the modules that want them. Passes on the errors of the trees.
  [[nodiscard]] static std::string conflictingDependenciesErrorMessage(
      const core::Resolution& resolution, const RenderModuleVersion& renderModuleVersion,
      const util::Print::Colors& colors);

  // The default text of a module at a version: its repr, ":" and the version.
  [[nodiscard]] static std::string defaultRenderModuleVersion(const core::Module& module,
                                                              const std::string& version);

 protected:
  ResolutionError(core::Resolution resolution, const std::string& message,
                  std::shared_ptr<const std::exception> cause)
      : DarezevaError(message, std::move(cause)), resolution_(std::move(resolution)) {}

 private:
  core::Resolution resolution_;
};

class ResolutionError::Simple : public ResolutionError {
 protected:
  using ResolutionError::ResolutionError;
};

// "Maximum number of iterations reached".
class ResolutionError::MaximumIterationReached final : public ResolutionError::Simple {
 public:
  explicit MaximumIterationReached(core::Resolution resolution);
  [[nodiscard]] std::string_view typeName() const noexcept override;
};

// "Error downloading <module>:<constraint>\n" followed by the per-repository messages,
// each line indented by two spaces, joined by "\n" (URLs with their password masked).
class ResolutionError::CantDownloadModule final : public ResolutionError::Simple {
 public:
  CantDownloadModule(core::Resolution resolution, core::Module module,
                     version::VersionConstraint versionConstraint,
                     std::vector<std::string> perRepositoryErrors);

  [[nodiscard]] const core::Module& module() const noexcept { return module_; }
  [[nodiscard]] const version::VersionConstraint& versionConstraint() const noexcept {
    return versionConstraint_;
  }
  [[nodiscard]] const std::vector<std::string>& perRepositoryErrors() const noexcept {
    return perRepositoryErrors_;
  }
  [[nodiscard]] std::string_view typeName() const noexcept override;

 private:
  core::Module module_;
  version::VersionConstraint versionConstraint_;
  std::vector<std::string> perRepositoryErrors_;
};

// The conflicts a finished resolution still holds, drawn by
// conflictingDependenciesErrorMessage. The colours are chosen once, when the error is
// made, from the resolver's coloured-output switch read in `env`.
class ResolutionError::ConflictingDependencies final : public ResolutionError::Simple {
 public:
  ConflictingDependencies(core::Resolution resolution, core::Resolution::Conflicts dependencies,
                          const RenderModuleVersion& renderModuleVersion,
                          const platform::Environment& env = platform::Environment::process());

  [[nodiscard]] const core::Resolution::Conflicts& dependencies() const noexcept {
    return dependencies_;
  }
  [[nodiscard]] std::string_view typeName() const noexcept override;

 private:
  core::Resolution::Conflicts dependencies_;
};

// A resolution rule that cannot be satisfied; the cause is the rule's finding.
class ResolutionError::UnsatisfiableRule : public ResolutionError::Simple {
 public:
  [[nodiscard]] const std::shared_ptr<const params::rule::Rule>& rule() const noexcept {
    return rule_;
  }
  [[nodiscard]] const std::shared_ptr<const conflict::UnsatisfiedRule>& conflict() const noexcept {
    return conflict_;
  }

 protected:
  UnsatisfiableRule(core::Resolution resolution, std::shared_ptr<const params::rule::Rule> rule,
                    std::shared_ptr<const conflict::UnsatisfiedRule> conflict,
                    const std::string& message);

 private:
  std::shared_ptr<const params::rule::Rule> rule_;
  std::shared_ptr<const conflict::UnsatisfiedRule> conflict_;
};

// Several failures at once: the messages of head and tail joined by "\n"; the resolution
// is head's.
class ResolutionError::Several final : public ResolutionError {
 public:
  Several(SimplePtr head, std::vector<SimplePtr> tail);

  [[nodiscard]] const SimplePtr& head() const noexcept { return head_; }
  [[nodiscard]] const std::vector<SimplePtr>& tail() const noexcept { return tail_; }
  [[nodiscard]] std::string_view typeName() const noexcept override;

 private:
  SimplePtr head_;
  std::vector<SimplePtr> tail_;
};

}  // namespace darezeva::error
