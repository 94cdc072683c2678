// The identifier of one variant inside a project: a configuration (POM and Ivy modules)
// or the name of an attribute variant (module metadata), whose attributes the project
// holds. Plain immutable values.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

#include "darezeva/core/coordinates.h"

namespace darezeva::core {

class Variant {
 public:
  // A variant named by a configuration.
  class Configuration {
   public:
    explicit Configuration(core::Configuration configuration)
        : configuration_(std::move(configuration)) {}
    [[nodiscard]] const core::Configuration& configuration() const noexcept {
      return configuration_;
    }
    // The configuration.
    [[nodiscard]] std::optional<core::Configuration> asConfiguration() const {
      return configuration_;
    }
    // The configuration's text is empty.
    [[nodiscard]] bool isEmpty() const noexcept { return configuration_.value().empty(); }
    // 17/37 record hash over "Configuration" and the configuration's text hash.
    [[nodiscard]] std::int32_t hashCode() const noexcept;
    // "Configuration(Configuration(" + text + "))".
    [[nodiscard]] std::string toString() const;
    friend bool operator==(const Configuration&, const Configuration&) = default;

   private:
    core::Configuration configuration_;
  };

  // A variant of an attribute-based module, named as its metadata names it.
  class Attributes {
   public:
    explicit Attributes(std::string variantName) : variantName_(std::move(variantName)) {}
    [[nodiscard]] const std::string& variantName() const noexcept { return variantName_; }
    // Always absent: an attribute variant names no configuration.
    [[nodiscard]] std::optional<core::Configuration> asConfiguration() const noexcept {
      return std::nullopt;
    }
    // The name is empty.
    [[nodiscard]] bool isEmpty() const noexcept { return variantName_.empty(); }
    // 17/37 record hash over "Attributes" and the name's text hash.
    [[nodiscard]] std::int32_t hashCode() const noexcept;
    // "Attributes(" + name + ")".
    [[nodiscard]] std::string toString() const;
    friend bool operator==(const Attributes&, const Attributes&) = default;

   private:
    std::string variantName_;
  };

  using Case = std::variant<Configuration, Attributes>;

  // A case is a variant.
  Variant(Configuration variant) : data_(std::move(variant)) {}
  Variant(Attributes variant) : data_(std::move(variant)) {}

  // The configuration variant of the empty configuration; made once on first use, never
  // destroyed, safe from any thread.
  static const Variant& emptyConfiguration();

  [[nodiscard]] const Case& data() const noexcept { return data_; }
  // The case as C, or nullptr when this variant is the other case.
  template <class C>
  [[nodiscard]] const C* getIf() const noexcept {
    return std::get_if<C>(&data_);
  }

  [[nodiscard]] std::optional<core::Configuration> asConfiguration() const;
  [[nodiscard]] bool isEmpty() const noexcept;
  // The case's hash and printed form.
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  [[nodiscard]] std::string toString() const;
  // Same case with an equal field.
  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  Case data_;
};

inline std::ostream& operator<<(std::ostream& out, const Variant& variant) {
  return out << variant.toString();
}

// Hash functor for the unordered containers keyed by variants or by one of their cases.
struct VariantHash {
  template <class T>
  requires std::same_as<T, Variant> || std::same_as<T, Variant::Configuration> ||
      std::same_as<T, Variant::Attributes>
          std::size_t operator()(const T& v) const noexcept {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(v.hashCode()));
  }
};

}  // namespace darezeva::core

template <>
struct std::hash<darezeva::core::Variant> : darezeva::core::VariantHash {};
template <>
struct std::hash<darezeva::core::Variant::Configuration> : darezeva::core::VariantHash {};
template <>
struct std::hash<darezeva::core::Variant::Attributes> : darezeva::core::VariantHash {};
