/*
 * Turns requested attribute values into matchers and tells whether a variant's value satisfies
 * one, and with which score. fromString splits the text into alternatives, makes a case of each by
 * the attribute's name, and wraps two or more in an AnyOf. make stores the case beside its hash in
 * an immutable Rep that copied handles share. The public matches and repr dispatch to the held
 * case with std::visit, and those of AnyOf call back into them for its alternatives.
 */
#include "darezeva/core/variant_matcher.h"

#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/unicode.h"
#include "platform/utf16.h"

namespace darezeva::core {

struct VariantMatcher::Rep {
  Case data;
  std::int32_t hash;
};

namespace {

constexpr std::string_view kUsage = "org.gradle.usage";
constexpr std::string_view kJvmVersion = "org.gradle.jvm.version";

bool isDecimalNumber(std::string_view text) {
  if (text.empty()) return false;
  // Starts true, so the empty text needs its own return above. One unit that is no digit settles
  // the result: "17" passes, while "1.8" fails at the dot and later becomes an Equals.
  bool digits = true;
  platform::forEachUtf16Unit(text,
                             [&](char16_t unit) { digits = digits && platform::isDigit(unit); });
  return digits;
}

// The alternatives of a value: split at each "|" that no backslash escapes; an escaping
// backslash stays in its alternative and a trailing one simply ends the text. Scanning
// bytes is exact: neither "\" nor "|" occurs inside a multi-byte UTF-8 sequence.
std::vector<std::string_view> splitted(std::string_view value) {
  // For a\|b|c the backslash at 1 moves i to 3, past the escaped bar, and the split falls at 4,
  // giving a\|b and c. The result has at least one element: an empty value gives one empty
  // alternative, and a| gives a and an empty one.
  std::vector<std::string_view> alternatives;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] == '\\') {
      i += 2;
    } else if (value[i] == '|') {
      alternatives.push_back(value.substr(start, i - start));
      start = ++i;
    } else {
      ++i;
    }
  }
  alternatives.push_back(value.substr(start));
  return alternatives;
}

// An unlisted usage falls through to Equals: "java-api" matches only itself, whereas "api" becomes
// Api and accepts "java-api" as well.
VariantMatcher alternativeMatcher(std::string_view name, std::string_view text) {
  if (name == kUsage) {
    if (text == "api") return VariantMatcher::api();
    if (text == "runtime") return VariantMatcher::runtime();
  } else if (name == kJvmVersion && isDecimalNumber(text)) {
    return VariantMatcher::MinimumVersion(version::Version(text));
  }
  return VariantMatcher::Equals(std::string(text));
}

}  // namespace

std::shared_ptr<const VariantMatcher::Rep> VariantMatcher::make(Case c) {
  // The hash must be taken while c is intact; the next line moves its contents into the Rep.
  const std::int32_t hash = std::visit([](const auto& m) { return m.hashCode(); }, c);
  return std::make_shared<const Rep>(Rep{std::move(c), hash});
}

VariantMatcher::VariantMatcher(Equals matcher) : rep_(make(std::move(matcher))) {}
VariantMatcher::VariantMatcher(AnyOf matcher) : rep_(make(std::move(matcher))) {}
VariantMatcher::VariantMatcher(EndsWith matcher) : rep_(make(std::move(matcher))) {}
VariantMatcher::VariantMatcher(MinimumVersion matcher) : rep_(make(std::move(matcher))) {}
VariantMatcher::VariantMatcher(Api) : VariantMatcher(api()) {}
VariantMatcher::VariantMatcher(Runtime) : VariantMatcher(runtime()) {}

// The shared instances are never destroyed: they may be used from other static destructors.
const VariantMatcher& VariantMatcher::api() {
  // Goes through make and the private constructor: the public one for Api calls api() and would
  // re-enter this initialisation before it is finished.
  static const VariantMatcher* const value = new VariantMatcher(make(Api{}));
  return *value;
}
const VariantMatcher& VariantMatcher::runtime() {
  static const VariantMatcher* const value = new VariantMatcher(make(Runtime{}));
  return *value;
}
const VariantMatcher& VariantMatcher::equalsLibrary() {
  static const VariantMatcher* const value = new VariantMatcher(Equals("library"));
  return *value;
}
const VariantMatcher& VariantMatcher::equalsPlatform() {
  static const VariantMatcher* const value = new VariantMatcher(Equals("platform"));
  return *value;
}

std::pair<std::string, VariantMatcher> VariantMatcher::fromString(std::string_view name,
                                                                  std::string_view value) {
  if (name.ends_with('!')) {
    // "org.gradle.usage!" with "api" thus yields Equals("api"), which rejects "java-api", and a
    // "|" in the value is taken literally.
    name.remove_suffix(1);
    return {std::string(name), Equals(std::string(value))};
  }
  const std::vector<std::string_view> alternatives = splitted(value);
  if (alternatives.size() == 1) return {std::string(name), alternativeMatcher(name, value)};
  std::vector<VariantMatcher> matchers;
  matchers.reserve(alternatives.size());
  // Each alternative is judged alone, so for the JVM version "17|x" gives a MinimumVersion and an
  // Equals. Their order is kept because AnyOf scores by position.
  for (std::string_view text : alternatives) matchers.push_back(alternativeMatcher(name, text));
  return {std::string(name), AnyOf(std::move(matchers))};
}

const VariantMatcher::Case& VariantMatcher::data() const noexcept { return rep_->data; }

std::int32_t VariantMatcher::hashCode() const noexcept { return rep_->hash; }

std::optional<std::int32_t> VariantMatcher::matches(std::string_view value) const {
  return std::visit([&](const auto& m) { return m.matches(value); }, rep_->data);
}

std::string VariantMatcher::repr() const {
  return std::visit([](const auto& m) { return m.repr(); }, rep_->data);
}

std::string VariantMatcher::toString() const {
  return std::visit([](const auto& m) { return m.toString(); }, rep_->data);
}

bool operator==(const VariantMatcher& a, const VariantMatcher& b) noexcept {
  // Handles to one Rep need no look at the data. Otherwise differing hashes rule out equality
  // cheaply, and equal ones still need the full comparison because different cases can share a
  // hash.
  if (a.rep_.get() == b.rep_.get()) return true;
  return a.rep_->hash == b.rep_->hash && a.rep_->data == b.rep_->data;
}

std::optional<std::int32_t> VariantMatcher::Equals::matches(std::string_view value) const noexcept {
  if (value == value_) return 0;
  return std::nullopt;
}

std::string VariantMatcher::Equals::toString() const {
  return platform::printRecord("Equals", value_);
}

std::int32_t VariantMatcher::Equals::hashCode() const noexcept {
  return platform::RecordHash("Equals").addText(value_).result();
}

std::optional<std::int32_t> VariantMatcher::AnyOf::matches(std::string_view value) const {
  const auto n = static_cast<std::int32_t>(matchers_.size());
  for (std::int32_t i = 0; i < n; ++i) {
    // Only whether the alternative accepts counts; its own score is dropped. For "17|11" as JVM
    // versions, "11" fails at i = 0 and passes at i = 1, scoring 2 - 1 - 1 = 0, while "17" scores
    // 1.
    if (matchers_[static_cast<std::size_t>(i)].matches(value)) return n - 1 - i;
  }
  return std::nullopt;
}

std::string VariantMatcher::AnyOf::repr() const {
  std::string out;
  for (std::size_t i = 0; i < matchers_.size(); ++i) {
    if (i > 0) out += " | ";
    out += matchers_[i].repr();
  }
  return out;
}

std::string VariantMatcher::AnyOf::toString() const {
  return platform::printRecord("AnyOf", matchers_);
}

std::int32_t VariantMatcher::AnyOf::hashCode() const {
  // Depends on order, as equality does: rearranged alternatives score differently and are a
  // different matcher.
  const std::int32_t alternatives =
      platform::murmur3::seqHash(matchers_, [](const VariantMatcher& m) { return m.hashCode(); });
  return platform::RecordHash("AnyOf").add(alternatives).result();
}

std::optional<std::int32_t> VariantMatcher::EndsWith::matches(
    std::string_view value) const noexcept {
  if (value.ends_with(suffix_)) return 0;
  return std::nullopt;
}

std::string VariantMatcher::EndsWith::toString() const {
  return platform::printRecord("EndsWith", suffix_);
}

std::int32_t VariantMatcher::EndsWith::hashCode() const noexcept {
  return platform::RecordHash("EndsWith").addText(suffix_).result();
}

std::optional<std::int32_t> VariantMatcher::MinimumVersion::matches(std::string_view value) const {
  // Reads the value as a version on each call. A comparison result of 0 is accepted, so the
  // minimum itself matches.
  if (version::Version(value).compare(minimumVersion_) >= 0) return 0;
  return std::nullopt;
}

std::string VariantMatcher::MinimumVersion::toString() const {
  return platform::printRecord("MinimumVersion", minimumVersion_);
}

std::int32_t VariantMatcher::MinimumVersion::hashCode() const {
  return platform::RecordHash("MinimumVersion").add(minimumVersion_.hashCode()).result();
}

std::optional<std::int32_t> VariantMatcher::Api::matches(std::string_view value) const noexcept {
  // The dash is part of the suffix: "java-api" is accepted, "myapi" is not.
  if (value == "api" || value.ends_with("-api")) return 0;
  return std::nullopt;
}

std::int32_t VariantMatcher::Api::hashCode() const noexcept { return platform::textHash("Api"); }

std::optional<std::int32_t> VariantMatcher::Runtime::matches(
    std::string_view value) const noexcept {
  if (value == "runtime" || value.ends_with("-runtime")) return 0;
  return std::nullopt;
}

std::int32_t VariantMatcher::Runtime::hashCode() const noexcept {
  return platform::textHash("Runtime");
}

}  // namespace darezeva::core
