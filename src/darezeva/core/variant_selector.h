// What a dependency asks of its target's variants: a configuration (ConfigurationBased)
// or, per attribute name, a matcher that the variant's value must satisfy
// (AttributesBased), and the translations between the two vocabularies.
//
// Both cases are cheap handles to shared immutable values, so a VariantSelector copies
// like a pointer. Operations that change nothing return the operand itself
// (isSameInstance). The matchers of an attribute selector keep the order they were given
// in, which printed forms follow; equality, hash and repr do not depend on that order.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "darezeva/core/coordinates.h"
#include "darezeva/core/variant_matcher.h"

namespace darezeva::core {

class VariantSelector {
 public:
  using VariantMatcher = core::VariantMatcher;
  // One entry of an attribute selector: an attribute name and its matcher.
  using MatcherEntry = std::pair<std::string, VariantMatcher>;
  // The entries of an attribute selector, in the order they were given.
  using Matchers = std::vector<MatcherEntry>;

  // Asks for the variants whose attribute values satisfy every matcher.
  class AttributesBased {
   public:
    // The shared empty selector.
    AttributesBased() noexcept : AttributesBased(empty()) {}
    // At most one matcher per name: a later entry of a name replaces the matcher of an
    // earlier one and keeps the earlier one's position. No entries give `empty`.
    explicit AttributesBased(Matchers matchers);

    // The selector without matchers; made once on first use, never destroyed, safe from
    // any thread.
    static const AttributesBased& empty();

    // The entries, in the order they were given.
    [[nodiscard]] const Matchers& matchers() const noexcept;
    // The matcher of an attribute name, or nullptr when the selector has none for it.
    [[nodiscard]] const VariantMatcher* matcher(std::string_view name) const noexcept;

    // Always absent, even when an equivalent configuration exists.
    [[nodiscard]] std::optional<Configuration> asConfiguration() const noexcept {
      return std::nullopt;
    }
    // No matchers.
    [[nodiscard]] bool isEmpty() const noexcept;
    [[nodiscard]] bool nonEmpty() const noexcept { return !isEmpty(); }
    // "{ " + name "=" matcher repr for each entry in name order, joined by ", " + " }";
    // "{  }" without matchers.
    [[nodiscard]] std::string repr() const;
    // "AttributesBased(Map(" + name " -> " matcher printed form, in entry order + "))".
    [[nodiscard]] std::string toString() const;
    // 17/37 record hash over "AttributesBased" and the order-independent hash of the
    // entries; computed once when the selector is made.
    [[nodiscard]] std::int32_t hashCode() const noexcept;

    // A selector with the given entries, normalised as by the constructor; this selector
    // itself when they are its own entries in the same order.
    [[nodiscard]] AttributesBased withMatchers(Matchers matchers) const;

    // How one variant's attributes (a map from name to value with `find`) satisfy the
    // selector: absent when a matcher rejects the variant's value for its name, else
    // (the number of the selector's names the variant has a value for, the sum of their
    // scores). Names the variant lacks neither reject nor count.
    template <class AttributeMap>
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> matches(
        const AttributeMap& attributes) const;

    // Every entry of both, the other's matcher winning for a name in both; either
    // operand itself when the other has no matchers.
    [[nodiscard]] AttributesBased operator+(const AttributesBased& other) const;
    // This selector extended by the pairs in order, each replacing an entry of its name;
    // this selector itself when there are no pairs.
    [[nodiscard]] AttributesBased addAttributes(const Matchers& pairs) const;

    // The configuration that asks for the same variant, from the category and usage
    // matchers: library with an API usage gives "compile", library with a runtime usage
    // "runtime", platform "import"; anything else is absent.
    [[nodiscard]] std::optional<Configuration> equivalentConfiguration() const;

    [[nodiscard]] bool isSameInstance(const AttributesBased& other) const noexcept {
      return rep_.get() == other.rep_.get();
    }
    // The same names with equal matchers, in any order.
    friend bool operator==(const AttributesBased& a, const AttributesBased& b) noexcept;

   private:
    struct Rep;
    explicit AttributesBased(std::shared_ptr<const Rep> rep) noexcept : rep_(std::move(rep)) {}
    // The unique entries with their order by name and the hash.
    static std::shared_ptr<const Rep> normalised(Matchers given);

    std::shared_ptr<const Rep> rep_;
  };

  // Asks for the variant named by a configuration.
  class ConfigurationBased {
   public:
    // The selector of the empty configuration (the shared one).
    ConfigurationBased() noexcept;
    // The empty configuration gives the shared selector.
    explicit ConfigurationBased(Configuration configuration);

    [[nodiscard]] const Configuration& configuration() const noexcept;
    // The configuration.
    [[nodiscard]] std::optional<Configuration> asConfiguration() const { return configuration(); }
    // The configuration's text is empty.
    [[nodiscard]] bool isEmpty() const noexcept { return configuration().value().empty(); }
    [[nodiscard]] bool nonEmpty() const noexcept { return !isEmpty(); }
    // The configuration's text.
    [[nodiscard]] std::string repr() const { return configuration().value(); }
    // "ConfigurationBased(Configuration(" + text + "))".
    [[nodiscard]] std::string toString() const;
    // 17/37 record hash over "ConfigurationBased" and the configuration's text hash;
    // computed once when the selector is made.
    [[nodiscard]] std::int32_t hashCode() const noexcept;

    // A new attribute selector asking for the same thing: "compile" and
    // "default(compile)" give the library category with the Api usage; "runtime",
    // "default(runtime)" and "default" the library category with the Runtime usage;
    // every other text (compared exactly) is absent.
    [[nodiscard]] std::optional<AttributesBased> equivalentAttributesSelector() const;

    [[nodiscard]] bool isSameInstance(const ConfigurationBased& other) const noexcept {
      return rep_.get() == other.rep_.get();
    }
    friend bool operator==(const ConfigurationBased& a, const ConfigurationBased& b) noexcept;

   private:
    struct Rep;
    // The one representation of the empty configuration's selector.
    static const std::shared_ptr<const Rep>& emptyRep();

    std::shared_ptr<const Rep> rep_;
  };

  using Case = std::variant<ConfigurationBased, AttributesBased>;

  // The shared empty configuration selector.
  VariantSelector() noexcept : VariantSelector(emptyConfiguration()) {}
  // A case is a selector.
  VariantSelector(ConfigurationBased selector) noexcept : data_(std::move(selector)) {}
  VariantSelector(AttributesBased selector) noexcept : data_(std::move(selector)) {}

  // The configuration selector of the empty configuration (the selector of a dependency
  // made from a module and a version alone); made once on first use, never destroyed,
  // safe from any thread.
  static const VariantSelector& emptyConfiguration();

  [[nodiscard]] const Case& data() const noexcept { return data_; }
  // The case as C, or nullptr when this selector is the other case.
  template <class C>
  [[nodiscard]] const C* getIf() const noexcept {
    return std::get_if<C>(&data_);
  }

  // The case's operations.
  [[nodiscard]] std::optional<Configuration> asConfiguration() const;
  [[nodiscard]] bool isEmpty() const noexcept;
  [[nodiscard]] bool nonEmpty() const noexcept { return !isEmpty(); }
  [[nodiscard]] std::string repr() const;
  [[nodiscard]] std::string toString() const;
  [[nodiscard]] std::int32_t hashCode() const noexcept;

  // Same case and the same instance of it.
  [[nodiscard]] bool isSameInstance(const VariantSelector& other) const noexcept;
  // Same case with equal values.
  friend bool operator==(const VariantSelector&, const VariantSelector&) = default;

 private:
  Case data_;
};

template <class AttributeMap>
std::optional<std::pair<std::int32_t, std::int32_t>> VariantSelector::AttributesBased::matches(
    const AttributeMap& attributes) const {
  // Wrapping sums, as the scores are 32-bit integers.
  std::uint32_t matched = 0;
  std::uint32_t score = 0;
  for (const auto& [name, matcher] : matchers()) {
    const auto found = attributes.find(name);
    if (found == attributes.end()) continue;
    const std::optional<std::int32_t> s = matcher.matches(found->second);
    if (!s) return std::nullopt;
    ++matched;
    score += static_cast<std::uint32_t>(*s);
  }
  return std::pair{static_cast<std::int32_t>(matched), static_cast<std::int32_t>(score)};
}

inline std::ostream& operator<<(std::ostream& out, const VariantSelector& selector) {
  return out << selector.toString();
}

// Hash functor for the unordered containers keyed by selectors or by one of their cases.
struct VariantSelectorHash {
  template <class T>
  requires std::same_as<T, VariantSelector> ||
      std::same_as<T, VariantSelector::ConfigurationBased> ||
      std::same_as<T, VariantSelector::AttributesBased>
          std::size_t operator()(const T& s) const noexcept {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(s.hashCode()));
  }
};

}  // namespace darezeva::core

template <>
struct std::hash<darezeva::core::VariantSelector> : darezeva::core::VariantSelectorHash {};
template <>
struct std::hash<darezeva::core::VariantSelector::ConfigurationBased>
    : darezeva::core::VariantSelectorHash {};
template <>
struct std::hash<darezeva::core::VariantSelector::AttributesBased>
    : darezeva::core::VariantSelectorHash {};
