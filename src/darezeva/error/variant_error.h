// The failures of variant selection: no variant of a module matches the requested
// attributes, several match equally well, or no attribute variant stands for a requested
// configuration.
//
// Each case only builds its message from texts its caller has formatted (a module's repr,
// a selector's repr, variant names and attributes), so this folder needs nothing of the
// model. A VariantError keeps its message and its case, so a case sliced to VariantError
// (as the error side of a result holds it) loses nothing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/error/dependency_error.h"
#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"

namespace darezeva::error {

class VariantError : public DependencyError {
 public:
  class NoVariantFound;
  class FoundTooManyVariants;
  class CannotFindEquivalentVariants;

  enum class Kind { kNoVariantFound, kFoundTooManyVariants, kCannotFindEquivalentVariants };

  // One variant as the messages list it: its name and its attributes (name, value), in
  // any order (the message sorts them).
  struct VariantDescription {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
  };
  using Variants = std::vector<VariantDescription>;

  // Which case made this error.
  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // "darezeva.error.VariantError." followed by the case's name.
  [[nodiscard]] std::string_view typeName() const noexcept override;

  // The same case with the same message.
  friend bool operator==(const VariantError& a, const VariantError& b) noexcept {
    return a.kind_ == b.kind_ && std::string_view(a.what()) == b.what();
  }

 protected:
  VariantError(Kind kind, const std::string& message) : DependencyError(message), kind_(kind) {}

 private:
  Kind kind_;
};

// No variant of the module matches the requested attributes. The message is
// "No variant found in <module>:<version> for <attributes> among:\n" followed by the
// blocks of `variants` in the order given, joined by "\n". A block is the variant's name,
// ": {\n", one line "  <name>: <value>\n" per attribute (those whose name does not start
// with "$" first, then the others, each group sorted by name, then value, as UTF-16
// texts) and "}".
class VariantError::NoVariantFound final : public VariantError {
 public:
  NoVariantFound(std::string_view moduleRepr, const version::Version& version,
                 std::string_view attributesRepr, const Variants& variants);
};

// Several variants of the module match the requested attributes equally well. The message
// is "Found too many variants in <module>:<version> for <attributes>:\n" followed by the
// blocks of `variants` (as for NoVariantFound) joined by "\n".
class VariantError::FoundTooManyVariants final : public VariantError {
 public:
  FoundTooManyVariants(std::string_view moduleRepr, const version::Version& version,
                       std::string_view attributesRepr, const Variants& variants);
};

// No attribute variant stands for the requested configuration. The message is
// "Cannot find equivalent variants for configuration <configuration> of
// <module>:<constraint text>".
class VariantError::CannotFindEquivalentVariants final : public VariantError {
 public:
  CannotFindEquivalentVariants(std::string_view moduleRepr,
                               const version::VersionConstraint& versionConstraint,
                               std::string_view configuration);
};

}  // namespace darezeva::error
