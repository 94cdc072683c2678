// The normalised exclusions of a dependency: nothing excluded, everything excluded, or
// sets of excluded organisations, module names and exact (organisation, name) pairs.
// A MinimizedExclusions is a cheap handle to a shared immutable value; the two common
// cases are single shared values, and operations that change nothing return the very
// same value (isSameInstance).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "darezeva/core/coordinates.h"
#include "darezeva/util/shared_handle.h"
#include "platform/lazy.h"

namespace darezeva::core {

// The wildcard coordinates of exclusion lists.
class Exclusions {
 public:
  Exclusions() = delete;
  static const Organization& allOrganizations();  // "*"
  static const ModuleName& allNames();            // "*"
};

using ExclusionPair = std::pair<Organization, ModuleName>;

// Text order of the pairs (organisation first), with lookups by references.
struct ExclusionPairOrder {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  }
};

using ExclusionSet = std::set<ExclusionPair, ExclusionPairOrder>;

struct MinimizedExclusionsRep;

class MinimizedExclusions
    : public util::SharedHandle<MinimizedExclusions, MinimizedExclusionsRep,
                                std::shared_ptr<const MinimizedExclusionsRep>> {
 public:
  // Nothing is excluded.
  struct ExcludeNone {
    std::int32_t hashCode() const noexcept;
    std::string toString() const { return "ExcludeNone"; }
    friend bool operator==(const ExcludeNone&, const ExcludeNone&) = default;
  };
  // Every module is excluded.
  struct ExcludeAll {
    std::int32_t hashCode() const noexcept;
    std::string toString() const { return "ExcludeAll"; }
    friend bool operator==(const ExcludeAll&, const ExcludeAll&) = default;
  };
  // The union of organisation-wide, name-wide and exact exclusions.
  class ExcludeSpecific {
   public:
    ExcludeSpecific(std::set<Organization> byOrg, std::set<ModuleName> byModule,
                    ExclusionSet specific)
        : byOrg_(std::move(byOrg)),
          byModule_(std::move(byModule)),
          specific_(std::move(specific)) {}

    const std::set<Organization>& byOrg() const noexcept { return byOrg_; }
    const std::set<ModuleName>& byModule() const noexcept { return byModule_; }
    const ExclusionSet& specific() const noexcept { return specific_; }

    // True when the module passes (is not excluded).
    bool apply(const Organization& org, const ModuleName& name) const;
    // Some organisation or name contains "$"; computed once.
    bool hasProperties() const;
    std::int32_t size() const noexcept {
      return static_cast<std::int32_t>(byOrg_.size() + byModule_.size() + specific_.size());
    }
    ExclusionSet toSet() const;
    // Component-wise inclusion.
    bool subsetOf(const ExcludeSpecific& other) const;

    // 17/37 record hash over "ExcludeSpecific" and the three set hashes; computed on
    // every call.
    std::int32_t hashCode() const noexcept;
    std::string toString() const;
    friend bool operator==(const ExcludeSpecific& a, const ExcludeSpecific& b) noexcept {
      return a.byOrg_ == b.byOrg_ && a.byModule_ == b.byModule_ && a.specific_ == b.specific_;
    }

   private:
    std::set<Organization> byOrg_;
    std::set<ModuleName> byModule_;
    ExclusionSet specific_;
    platform::OnceValue<bool> hasProperties_;
  };

  using ExclusionData = std::variant<ExcludeNone, ExcludeAll, ExcludeSpecific>;

  // The shared empty value.
  MinimizedExclusions() noexcept : MinimizedExclusions(empty()) {}

  // The normalised form of a list of (organisation, name) exclusions where either side
  // may be "*": the empty list gives `empty`, a list holding ("*", "*") gives `all`.
  static MinimizedExclusions apply(const ExclusionSet& exclusions);
  static const MinimizedExclusions& empty();
  static const MinimizedExclusions& all();

  const ExclusionData& data() const noexcept;

  // True when the module passes, false when it is excluded.
  bool apply(const Organization& org, const ModuleName& name) const;
  bool isEmpty() const noexcept { return std::holds_alternative<ExcludeNone>(data()); }
  bool nonEmpty() const noexcept { return !isEmpty(); }
  bool hasProperties() const;
  std::int32_t size() const noexcept;
  // The exclusions as pairs with wildcards; apply(toSet()) equals this value.
  ExclusionSet toSet() const;
  // The union; returns this or `other` itself when the union is one of them.
  MinimizedExclusions join(const MinimizedExclusions& other) const;
  // Every organisation and name text replaced by f of it. Returns this value itself when
  // nothing changes; when a text becomes "*", the result is normalised again so that it
  // means what its pairs say (for example everything).
  MinimizedExclusions map(const std::function<std::string(const std::string&)>& f) const;
  // Inclusion where certain from the representation (see the case rules).
  bool subsetOf(const MinimizedExclusions& other) const;

  // "MinimizedExclusions(" + data + ")".
  std::string toString() const;

  // hashCode (the hash of `data`, computed once), isSameInstance and equality come from
  // SharedHandle.

 private:
  using SharedHandle::SharedHandle;
  static MinimizedExclusions specific(ExcludeSpecific data);
};

// The data behind MinimizedExclusions handles; only MinimizedExclusions builds it.
struct MinimizedExclusionsRep {
  explicit MinimizedExclusionsRep(MinimizedExclusions::ExclusionData d);

  std::int32_t hashCode() const noexcept { return hash; }
  std::tuple<const MinimizedExclusions::ExclusionData&> fields() const noexcept { return {data}; }

  const MinimizedExclusions::ExclusionData data;
  const std::int32_t hash;
};

inline const MinimizedExclusions::ExclusionData& MinimizedExclusions::data() const noexcept {
  return rep_->data;
}

}  // namespace darezeva::core
