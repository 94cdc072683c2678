// The strategies that combine the version constraints gathered for one module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/version/version_constraint.h"
#include "platform/record.h"
#include "platform/utf16.h"

namespace darezeva::version {

// Exactly three values, told apart by identity only; all three reconcile by merging.
// Stateless; safe to use from any number of threads.
class ConstraintReconciliation : public platform::RecordWithoutFields {
 public:
  static const ConstraintReconciliation Default;
  static const ConstraintReconciliation SemVer;
  static const ConstraintReconciliation Strict;

  ConstraintReconciliation(const ConstraintReconciliation&) = delete;
  ConstraintReconciliation& operator=(const ConstraintReconciliation&) = delete;
  constexpr virtual ~ConstraintReconciliation() {}

  // VersionConstraint::merge of the constraints, in the caller's order; none is a
  // conflict.
  virtual std::optional<VersionConstraint> reconcile(
      const std::vector<VersionConstraint>& constraints) const {
    return VersionConstraint::merge(constraints);
  }

  // Identity.
  bool operator==(const ConstraintReconciliation& other) const noexcept { return this == &other; }
  // "Default", "SemVer" or "Strict".
  std::string toString() const { return std::string(name_); }
  std::int32_t hashCode() const noexcept { return platform::textHash(name_); }
  // The name; no elements (RecordWithoutFields).
  std::string_view productPrefix() const noexcept { return name_; }

 private:
  explicit constexpr ConstraintReconciliation(std::string_view name) noexcept : name_(name) {}
  std::string_view name_;
};

inline constexpr ConstraintReconciliation ConstraintReconciliation::Default{"Default"};
inline constexpr ConstraintReconciliation ConstraintReconciliation::SemVer{"SemVer"};
inline constexpr ConstraintReconciliation ConstraintReconciliation::Strict{"Strict"};

inline std::ostream& operator<<(std::ostream& out, const ConstraintReconciliation& r) {
  return out << r.toString();
}

}  // namespace darezeva::version
