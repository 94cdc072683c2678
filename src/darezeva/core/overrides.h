// Overrides: the dependency-management entries that a dependency or a project carries
// with it, normalised (no entry whose values are empty), merged first-wins, and the
// views the resolution engine asks for (global entries, all entries made global).
//
// Overrides is a cheap handle to one immutable value. Its entries are shared: a value made
// from another one (a merge, a filter, a subset handed down) refers to the other's entries
// instead of copying them, so the many values that differ by a few entries cost little
// more than one. Operations that change nothing return the receiver itself
// (isSameInstance); the derived values (hash, hasProperties,
// global, enforceGlobalStrictVersions) are computed once each. A
// derived view that is the receiver itself is recorded as such, never as an owning
// reference, so no value owns itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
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
  using Entry = DependencyManagement::Entry;

  // The entries in order; an entry lives as long as some value holding it.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;

    const_iterator() = default;
    reference operator*() const noexcept { return **at_; }
    pointer operator->() const noexcept { return at_->get(); }
    const_iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;
    // The entry as shared between the values holding it.
    const std::shared_ptr<const Entry>& shared() const noexcept { return *at_; }

   private:
    friend class Overrides;
    using Slot = std::vector<std::shared_ptr<const Entry>>::const_iterator;
    explicit const_iterator(Slot at) noexcept : at_(at) {}
    Slot at_;
  };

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

  // The entries in the order they were made in.
  [[nodiscard]] const_iterator begin() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept;
  [[nodiscard]] std::size_t size() const noexcept;
  // The values of `key`, or nullptr; the pointer lives as long as this value.
  [[nodiscard]] const Values* find(const Key& key) const noexcept;
  // The values of `key`, or none.
  [[nodiscard]] std::optional<Values> get(const Key& key) const;
  [[nodiscard]] bool contains(const Key& key) const noexcept { return find(key) != nullptr; }
  // The entries as a dependency-management map of their own (a copy).
  [[nodiscard]] Map toMap() const;
  // Every entry's values are empty (true for no entries).
  [[nodiscard]] bool isEmpty() const noexcept;
  [[nodiscard]] bool nonEmpty() const noexcept { return !isEmpty(); }

  // The entries for which `p` holds, normalised; this value itself when all do. `p` is
  // called once for each entry, in order.
  [[nodiscard]] Overrides filter(const std::function<bool(const Key&, const Values&)>& p) const;
  // Every entry replaced by f of it, normalised; when f gives one key twice the first
  // entry in order wins. This value itself when no entry changes.
  [[nodiscard]] Overrides map(
      const std::function<std::pair<Key, Values>(const Key&, const Values&)>& f) const;
  // `map` of a function that keeps every key: each entry's values replaced by f of the
  // entry where it gives some (none: the entry as it is), normalised. This value itself
  // when no entry changes. Copies no key of an entry that stays or leaves.
  [[nodiscard]] Overrides mapValues(
      const std::function<std::optional<Values>(const Key&, const Values&)>& f) const;
  // `apply` of the map f returns (given the entries as a map); this value itself when f
  // returns none.
  [[nodiscard]] Overrides mapMap(const std::function<std::optional<Map>(const Map&)>& f) const;

  // Some key text (organisation, name, classifier, type), configuration or constraint
  // text contains "$", or some exclusions report properties; computed once.
  [[nodiscard]] bool hasProperties() const;
  // The global entries only: this value itself when all are, `empty` when none is;
  // computed once.
  [[nodiscard]] Overrides global() const;
  // Every entry made global: this value itself when all already are; computed once.
  [[nodiscard]] Overrides enforceGlobalStrictVersions() const;
  // The entries as one dependency-management map (equal to `toMap`).
  [[nodiscard]] Map flatten() const { return toMap(); }
  // The one-element sequence holding `toMap`.
  [[nodiscard]] std::vector<Map> maps() const { return {toMap()}; }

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
    return platform::productElementOf(n, toMap());
  }

  // How many derived values (hash, hasProperties, global, enforceGlobalStrictVersions)
  // have been computed in this process, how many overrides values are alive, and how many
  // slots the table of live values holds (expired ones included); for tests and
  // diagnostics.
  [[nodiscard]] static std::size_t derivedComputations() noexcept;
  [[nodiscard]] static std::size_t liveCount() noexcept;
  [[nodiscard]] static std::size_t internedSlots() noexcept;

 private:
  struct Rep;
  explicit Overrides(std::shared_ptr<const Rep> rep) noexcept : rep_(std::move(rep)) {}
  using EntryRef = std::shared_ptr<const Entry>;
  // The value over `entries` (no key twice, none with empty values), as they are: the live
  // one with the same entries in that order, or a new one.
  static Overrides over(std::vector<EntryRef> entries);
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
