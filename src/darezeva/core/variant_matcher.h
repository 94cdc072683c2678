// The matcher of one attribute in an attribute selector: it decides whether a variant's
// value for that attribute is acceptable and, if so, with which score (the higher, the
// better the fit). A VariantMatcher is a cheap handle to a shared immutable case; the
// selector names it VariantSelector::VariantMatcher.
#pragma once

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

#include "darezeva/version/version.h"

namespace darezeva::core {

class VariantMatcher {
 public:
  class Equals;
  class AnyOf;
  class EndsWith;
  class MinimumVersion;
  class Api;
  class Runtime;
  using Case = std::variant<Equals, AnyOf, EndsWith, MinimumVersion, Api, Runtime>;

  // A case is a matcher. Api and Runtime give their single shared instances.
  VariantMatcher(Equals matcher);
  VariantMatcher(AnyOf matcher);
  VariantMatcher(EndsWith matcher);
  VariantMatcher(MinimumVersion matcher);
  VariantMatcher(Api matcher);
  VariantMatcher(Runtime matcher);

  // The single shared instances; made on first use, never destroyed, safe from any thread.
  static const VariantMatcher& api();
  static const VariantMatcher& runtime();
  // Equals of "library" and of "platform" (the two category values with a meaning of
  // their own); other Equals of these texts are equal to them.
  static const VariantMatcher& equalsLibrary();
  static const VariantMatcher& equalsPlatform();

  // The (attribute name, matcher) pair of one requested attribute. A name ending in "!"
  // loses that one "!" and asks for exactly the value text. Otherwise the value is split
  // at each "|" that no backslash escapes (backslashes stay in the alternatives), each
  // alternative becomes a matcher by the attribute's rules ("org.gradle.usage": "api" and
  // "runtime" become Api and Runtime; "org.gradle.jvm.version": a text of decimal digits
  // becomes a MinimumVersion; anything else an Equals), and several alternatives become
  // one AnyOf. Accepts every input.
  [[nodiscard]] static std::pair<std::string, VariantMatcher> fromString(std::string_view name,
                                                                         std::string_view value);

  // The case held.
  [[nodiscard]] const Case& data() const noexcept;
  // The case as C, or nullptr when this matcher is another case.
  template <class C>
  [[nodiscard]] const C* getIf() const noexcept;

  // Absent when the value is rejected, else its score (never negative).
  [[nodiscard]] std::optional<std::int32_t> matches(std::string_view value) const;
  // The compact text of messages and of a selector's repr (for example "*-api", ">= 17").
  [[nodiscard]] std::string repr() const;
  // The case's printed form, for example "Equals(library)" or "Api".
  [[nodiscard]] std::string toString() const;
  // The case's hash, computed once when the matcher is made.
  [[nodiscard]] std::int32_t hashCode() const noexcept;

  // Whether both handles share one instance (equality never depends on it).
  [[nodiscard]] bool isSameInstance(const VariantMatcher& other) const noexcept {
    return rep_.get() == other.rep_.get();
  }
  // Same case with equal fields; AnyOf compares its alternatives in order.
  friend bool operator==(const VariantMatcher& a, const VariantMatcher& b) noexcept;

 private:
  struct Rep;
  explicit VariantMatcher(std::shared_ptr<const Rep> rep) noexcept : rep_(std::move(rep)) {}
  static std::shared_ptr<const Rep> make(Case c);

  std::shared_ptr<const Rep> rep_;
};

// Accepts exactly the expected text (case-sensitive, no trimming), with score 0.
class VariantMatcher::Equals {
 public:
  explicit Equals(std::string value) : value_(std::move(value)) {}
  [[nodiscard]] const std::string& value() const noexcept { return value_; }
  [[nodiscard]] std::optional<std::int32_t> matches(std::string_view value) const noexcept;
  // The expected text.
  [[nodiscard]] std::string repr() const { return value_; }
  // "Equals(" + text + ")".
  [[nodiscard]] std::string toString() const;
  // 17/37 record hash over "Equals" and the text.
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  friend bool operator==(const Equals&, const Equals&) = default;

 private:
  std::string value_;
};

// The first accepting alternative decides: of n alternatives, the one at position i
// scores n - 1 - i; no alternative at all rejects every value.
class VariantMatcher::AnyOf {
 public:
  explicit AnyOf(std::vector<VariantMatcher> matchers) : matchers_(std::move(matchers)) {}
  [[nodiscard]] const std::vector<VariantMatcher>& matchers() const noexcept { return matchers_; }
  [[nodiscard]] std::optional<std::int32_t> matches(std::string_view value) const;
  // The alternatives' repr joined by " | ".
  [[nodiscard]] std::string repr() const;
  // "AnyOf(List(" + the alternatives' printed forms + "))".
  [[nodiscard]] std::string toString() const;
  // 17/37 record hash over "AnyOf" and the ordered hash of the alternatives.
  [[nodiscard]] std::int32_t hashCode() const;
  friend bool operator==(const AnyOf&, const AnyOf&) = default;

 private:
  std::vector<VariantMatcher> matchers_;
};

// Accepts, with score 0, every value that ends with the suffix (the empty one accepts all).
class VariantMatcher::EndsWith {
 public:
  explicit EndsWith(std::string suffix) : suffix_(std::move(suffix)) {}
  [[nodiscard]] const std::string& suffix() const noexcept { return suffix_; }
  [[nodiscard]] std::optional<std::int32_t> matches(std::string_view value) const noexcept;
  // "*" + suffix.
  [[nodiscard]] std::string repr() const { return "*" + suffix_; }
  // "EndsWith(" + suffix + ")".
  [[nodiscard]] std::string toString() const;
  // 17/37 record hash over "EndsWith" and the suffix.
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  friend bool operator==(const EndsWith&, const EndsWith&) = default;

 private:
  std::string suffix_;
};

// Accepts, with score 0, every value that, read as a version, is at least the minimum in
// the version order.
class VariantMatcher::MinimumVersion {
 public:
  explicit MinimumVersion(version::Version minimumVersion)
      : minimumVersion_(std::move(minimumVersion)) {}
  [[nodiscard]] const version::Version& minimumVersion() const noexcept { return minimumVersion_; }
  [[nodiscard]] std::optional<std::int32_t> matches(std::string_view value) const;
  // ">= " + the minimum's text.
  [[nodiscard]] std::string repr() const { return ">= " + minimumVersion_.repr(); }
  // "MinimumVersion(Version(" + text + "))".
  [[nodiscard]] std::string toString() const;
  // 17/37 record hash over "MinimumVersion" and the version's hash.
  [[nodiscard]] std::int32_t hashCode() const;
  friend bool operator==(const MinimumVersion&, const MinimumVersion&) = default;

 private:
  version::Version minimumVersion_;
};

// Accepts, with score 0, "api" and every value ending with "-api".
class VariantMatcher::Api {
 public:
  [[nodiscard]] std::optional<std::int32_t> matches(std::string_view value) const noexcept;
  [[nodiscard]] std::string repr() const { return "api"; }
  [[nodiscard]] std::string toString() const { return "Api"; }
  // The text hash of "Api".
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  friend bool operator==(const Api&, const Api&) = default;
};

// Accepts, with score 0, "runtime" and every value ending with "-runtime".
class VariantMatcher::Runtime {
 public:
  [[nodiscard]] std::optional<std::int32_t> matches(std::string_view value) const noexcept;
  [[nodiscard]] std::string repr() const { return "runtime"; }
  [[nodiscard]] std::string toString() const { return "Runtime"; }
  // The text hash of "Runtime".
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  friend bool operator==(const Runtime&, const Runtime&) = default;
};

template <class C>
const C* VariantMatcher::getIf() const noexcept {
  return std::get_if<C>(&data());
}

inline std::ostream& operator<<(std::ostream& out, const VariantMatcher& matcher) {
  return out << matcher.toString();
}

struct VariantMatcherHash {
  std::size_t operator()(const VariantMatcher& m) const noexcept {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(m.hashCode()));
  }
};

}  // namespace darezeva::core

template <>
struct std::hash<darezeva::core::VariantMatcher> : darezeva::core::VariantMatcherHash {};
