// The single-string coordinate values of the model: organization, module name, type,
// classifier, extension and configuration. Each is its own type so that one kind of
// coordinate cannot be passed where another is expected; none validates its text.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/record.h"
#include "platform/utf16.h"

namespace darezeva::core {

// Shared behaviour of the six coordinate types; `Derived` names itself through
// `Derived::kTypeName`. Equality, hash and order are those of the text (hash and order
// over UTF-16 units); values of different coordinate types never compare.
template <class Derived>
class CoordinateValue {
 public:
  CoordinateValue() = default;
  explicit CoordinateValue(std::string value) : value_(std::move(value)) {}
  explicit CoordinateValue(std::string_view value) : value_(value) {}
  explicit CoordinateValue(const char* value) : value_(value) {}

  const std::string& value() const noexcept { return value_; }

  // The polynomial text hash of the text, so a coordinate hashes like its text.
  std::int32_t hashCode() const noexcept { return platform::textHash(value_); }

  // "TypeName(text)".
  std::string toString() const {
    std::string out(Derived::kTypeName);
    out += '(';
    out += value_;
    out += ')';
    return out;
  }

  friend bool operator==(const Derived& a, const Derived& b) noexcept {
    return a.value_ == b.value_;
  }
  friend std::strong_ordering operator<=>(const Derived& a, const Derived& b) noexcept {
    return platform::compareUtf16(a.value_, b.value_) <=> 0;
  }

 protected:
  // A value of the same type whose text is f applied to this text.
  template <class F>
  Derived mapped(F&& f) const {
    return Derived(std::string(std::forward<F>(f)(value_)));
  }

 private:
  std::string value_;
};

class Organization : public CoordinateValue<Organization> {
 public:
  static constexpr std::string_view kTypeName = "Organization";
  using CoordinateValue::CoordinateValue;
  template <class F>
  Organization map(F&& f) const {
    return mapped(std::forward<F>(f));
  }
};

class ModuleName : public CoordinateValue<ModuleName> {
 public:
  static constexpr std::string_view kTypeName = "ModuleName";
  using CoordinateValue::CoordinateValue;
  template <class F>
  ModuleName map(F&& f) const {
    return mapped(std::forward<F>(f));
  }
};

class Type : public CoordinateValue<Type> {
 public:
  static constexpr std::string_view kTypeName = "Type";
  using CoordinateValue::CoordinateValue;
  bool nonEmpty() const noexcept { return !value().empty(); }
  bool isEmpty() const noexcept { return value().empty(); }
  template <class F>
  Type map(F&& f) const {
    return mapped(std::forward<F>(f));
  }

  static const Type& jar();
  static const Type& testJar();
  static const Type& bundle();
  static const Type& doc();
  static const Type& source();
  static const Type& javadoc();
  static const Type& javaSource();
  static const Type& ivy();
  static const Type& pom();
  static const Type& empty();
  static const Type& all();
};

class Classifier : public CoordinateValue<Classifier> {
 public:
  static constexpr std::string_view kTypeName = "Classifier";
  using CoordinateValue::CoordinateValue;
  bool nonEmpty() const noexcept { return !value().empty(); }
  template <class F>
  Classifier map(F&& f) const {
    return mapped(std::forward<F>(f));
  }

  static const Classifier& empty();
  static const Classifier& tests();
  static const Classifier& javadoc();
  static const Classifier& sources();
};

class Extension : public CoordinateValue<Extension> {
 public:
  static constexpr std::string_view kTypeName = "Extension";
  using CoordinateValue::CoordinateValue;

  static const Extension& jar();
  static const Extension& pom();
  static const Extension& empty();
};

class Configuration : public CoordinateValue<Configuration> {
 public:
  static constexpr std::string_view kTypeName = "Configuration";
  using CoordinateValue::CoordinateValue;
  bool nonEmpty() const noexcept { return !value().empty(); }
  template <class F>
  Configuration map(F&& f) const {
    return mapped(std::forward<F>(f));
  }

  static const Configuration& empty();
  static const Configuration& compile();
  static const Configuration& runtime();
  static const Configuration& test();
  // "default" (a C++ keyword, hence the trailing underscore).
  static const Configuration& default_();
  static const Configuration& defaultCompile();
  static const Configuration& defaultRuntime();
  static const Configuration& provided();
  // "import" (kept off the bare word, which C++ reserves for modules in some positions).
  static const Configuration& import_();
  static const Configuration& optional();
  static const Configuration& all();
};

}  // namespace darezeva::core
