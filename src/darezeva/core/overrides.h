// Overrides: the dependency-management entries that a dependency or a project carries
// with it, normalised (no entry whose values are empty), merged first-wins, and the
// views the resolution engine asks for (global entries, all entries made global).
//
// Overrides is a cheap handle to one immutable value. Operations that change nothing
// return the receiver itself (isSameInstance); the derived values (hash, hasProperties,
// global, enforceGlobalStrictVersions) are computed once, each under its own lock. A
// derived view that is the receiver itself is recorded as such, never as an owning
// reference, so no value owns itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/core/dependency_management.h"
#include "platform/record.h"

namespace darezeva::core {

class Overrides {
 public:
  using Key = DependencyManagement::Key;
  using Values = DependencyManagement::Values;
  using Map = DependencyManagement::Map;

  // The shared empty overrides.
  Overrides() noexcept : Overrides(empty()) {}

  // The overrides of `map` without its entries whose values are empty; `empty` when no
  // entry is left.
  [[nodiscard]] static Overrides apply(const Map& map);
  // The non-empty arguments merged in order, the first holding a key winning (its unset
  // configuration and version filled by later ones, exclusions joined, optional when any
  // is): `empty` when none is left, that very argument when one is.
  [[nodiscard]] static Overrides add(std::span<const Overrides> overrides);
  // The same over a list written in place, which needs no sequence of its own.
  [[nodiscard]] static Overrides add(std::initializer_list<Overrides> overrides) {
    return add(std::span<const Overrides>(overrides.begin(), overrides.size()));
  }
  // The overrides over the empty map; made once, never destroyed, safe from any thread.
  [[nodiscard]] static const Overrides& empty();

  // The entries.
  [[nodiscard]] const Map& map() const noexcept;
  // The values of `key`, or none.
  [[nodiscard]] std::optional<Values> get(const Key& key) const;
  [[nodiscard]] bool contains(const Key& key) const;
  // Every entry's values are empty (true for no entries).
  [[nodiscard]] bool isEmpty() const noexcept;
  [[nodiscard]] bool nonEmpty() const noexcept { return !isEmpty(); }

  // The entries for which `p` holds, normalised; this value itself when all do.
  [[nodiscard]] Overrides filter(const std::function<bool(const Key&, const Values&)>& p) const;
  // Every entry replaced by f of it, normalised; when f gives one key twice the first
  // entry in order wins. This value itself when no entry changes.
  [[nodiscard]] Overrides map(
      const std::function<std::pair<Key, Values>(const Key&, const Values&)>& f) const;
  // `apply` of the map f returns; this value itself when f returns none.
  [[nodiscard]] Overrides mapMap(const std::function<std::optional<Map>(const Map&)>& f) const;

  // Some key text (organisation, name, classifier, type), configuration or constraint
  // text contains "$", or some exclusions report properties; computed once.
  [[nodiscard]] bool hasProperties() const;
  // The global entries only: this value itself when all are, `empty` when none is;
  // computed once.
  [[nodiscard]] Overrides global() const;
  // Every entry made global: this value itself when all already are; computed once.
  [[nodiscard]] Overrides enforceGlobalStrictVersions() const;
  // The entries as one dependency-management map (equal to `map`).
  [[nodiscard]] Map flatten() const;
  // The one-element sequence holding `map`.
  [[nodiscard]] std::vector<Map> maps() const { return {map()}; }

  [[nodiscard]] bool isSameInstance(const Overrides& other) const noexcept {
    return rep_ == other.rep_;
  }
  // The address of the shared value: equal for the same instance, as long as it lives.
  [[nodiscard]] const void* identity() const noexcept { return rep_.get(); }
  // The same value, or equal maps (order plays no part).
  friend bool operator==(const Overrides& a, const Overrides& b);
  // The hash of the map; computed once.
  [[nodiscard]] std::int32_t hashCode() const;
  // "Impl(Map(...))", entries in insertion order.
  [[nodiscard]] std::string toString() const;

  static constexpr std::string_view productPrefix() { return "Impl"; }
  static constexpr int productArity() { return 1; }
  [[nodiscard]] platform::ProductElement productElement(int n) const {
    return platform::productElementOf(n, map());
  }

  // How many derived values (hash, hasProperties, global, enforceGlobalStrictVersions)
  // have been computed in this process, and how many overrides values are alive; for
  // tests and diagnostics.
  [[nodiscard]] static std::size_t derivedComputations() noexcept;
  [[nodiscard]] static std::size_t liveCount() noexcept;

 private:
  struct Rep;
  explicit Overrides(std::shared_ptr<const Rep> rep) noexcept : rep_(std::move(rep)) {}
  // A new value over `map`, as it is.
  static Overrides over(Map map);
  // The cached view `slot` (nullptr standing for this value itself), computed by
  // `compute` on first use.
  template <class Slot, class Compute>
  Overrides cachedView(const Slot& slot, Compute&& compute) const;

  std::shared_ptr<const Rep> rep_;
};

inline std::ostream& operator<<(std::ostream& out, const Overrides& overrides) {
  return out << overrides.toString();
}

}  // namespace darezeva::core
