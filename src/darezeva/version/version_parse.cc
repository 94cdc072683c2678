// The two text patterns of this parser (the Ivy sub-revision form and the split of an
// interval list) are matched by hand: they sit on the resolver's hot path, and both
// reduce to a few character tests at known positions. See the comments at each.
#include "darezeva/version/version_parse.h"

#include <algorithm>
#include <span>
#include <string>

#include "darezeva/version/internal/compatibility.h"
#include "platform/text.h"
#include "platform/utf16.h"

namespace darezeva::version {

namespace {

using internal::Compatibility;

// Every character is ".", "+", "-", "_" or a letter or digit of one UTF-16 unit; a
// character outside the BMP is a surrogate pair and never counts.
bool hasVersionCharactersOnly(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      const char c = static_cast<char>(byte);
      if (!(c == '.' || c == '+' || c == '-' || c == '_' ||
            Compatibility::RichChar::letterOrDigit(byte))) {
        return false;
      }
      ++pos;
      continue;
    }
    const char32_t cp = platform::decodeUtf8(text, pos);
    if (cp > 0xFFFF || !Compatibility::RichChar::letterOrDigit(static_cast<char16_t>(cp))) {
      return false;
    }
  }
  return true;
}

// A line terminator for "." of a pattern without flags: \n, \r, U+0085, U+2028, U+2029.
bool containsLineTerminator(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n' || b == '\r') return true;
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      return true;
    }
    if (b == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
      const auto b2 = static_cast<unsigned char>(text[i + 2]);
      if (b2 == 0xA8 || b2 == 0xA9) return true;
    }
  }
  return false;
}

// The byte offset where the last code point of a non-empty UTF-8 text starts.
std::size_t lastCodePointStart(std::string_view text) noexcept {
  std::size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 && text.size() - i < 4) {
    --i;
  }
  return i;
}

std::span<const Version::Item> dropRight(std::span<const Version::Item> items, std::size_t n) {
  return items.first(items.size() - std::min(n, items.size()));
}

}  // namespace

std::optional<Version> VersionParse::version(std::string_view text) {
  const std::string_view trimmed = platform::trim(text);
  if (trimmed.empty() || !hasVersionCharactersOnly(trimmed)) return std::nullopt;
  return Version(trimmed);
}

std::optional<VersionInterval> VersionParse::versionInterval(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  bool fromIncluded = false;
  switch (text.front()) {
    case '[':
      fromIncluded = true;
      break;
    case '(':
      break;
    default:
      return std::nullopt;
  }
  bool toIncluded = false;
  switch (text.back()) {
    case ']':
      toIncluded = true;
      break;
    case ')':
      break;
    default:
      return std::nullopt;
  }
  const std::string_view inner = text.substr(1, text.size() - 2);
  const std::size_t comma = inner.find(',');
  std::optional<Version> none;
  if (comma == std::string_view::npos) {
    if (inner.empty() || !fromIncluded || !toIncluded) return std::nullopt;
    auto single = version(inner);
    if (!single || single->isEmpty()) return std::nullopt;
    return VersionInterval(single, single, true, true);
  }
  const std::string_view lowerText = inner.substr(0, comma);
  const std::string_view upperText = inner.substr(comma + 1);
  std::optional<Version> lower;
  std::optional<Version> upper;
  bool lowerDropped = false;
  if (!lowerText.empty()) {
    lower = version(lowerText);
    if (!lower) return std::nullopt;
    if (lower->isEmpty()) {
      lower = none;
      lowerDropped = true;
    }
  }
  if (!upperText.empty()) {
    upper = version(upperText);
    if (!upper) return std::nullopt;
    if (upper->isEmpty()) upper = none;
  }
  return VersionInterval(std::move(lower), std::move(upper), fromIncluded && !lowerDropped,
                         toIncluded);
}

std::optional<VersionInterval> VersionParse::multiVersionInterval(std::string_view text) {
  std::size_t opening = 0;
  std::size_t closing = 0;
  for (char c : text) {
    if (c == '[' || c == '(') ++opening;
    if (c == ']' || c == ')') ++closing;
  }
  if (opening != closing || opening == 0) return std::nullopt;
  // The list splits at every comma with "]" or ")" right before it and "(" or "[" right
  // after it; only the last piece is read.
  std::string_view last = text;
  for (std::size_t i = text.size() >= 2 ? text.size() - 2 : 0; i >= 1; --i) {
    if (text[i] == ',' && (text[i - 1] == ']' || text[i - 1] == ')') &&
        (text[i + 1] == '(' || text[i + 1] == '[')) {
      last = text.substr(i + 1);
      break;
    }
  }
  return versionInterval(last);
}

std::optional<VersionInterval> VersionParse::ivyLatestSubRevisionInterval(std::string_view text) {
  // A whole-text match of "(.*[^.-])([.-]?)[+]": the text ends with "+"; a "." or "-"
  // before it is the delimiter; the prefix before that is at least one character, does
  // not end with "." or "-", and has no line terminator except possibly as its last
  // character (that one is matched by the negated class, which admits line terminators).
  if (text.empty() || text.back() != '+') return std::nullopt;
  std::string_view prefix = text.substr(0, text.size() - 1);
  std::string_view delimiter;
  if (!prefix.empty() && (prefix.back() == '.' || prefix.back() == '-')) {
    delimiter = prefix.substr(prefix.size() - 1);
    prefix.remove_suffix(1);
  }
  if (prefix.empty() || prefix.back() == '.' || prefix.back() == '-') return std::nullopt;
  if (containsLineTerminator(prefix.substr(0, lastCodePointStart(prefix)))) return std::nullopt;

  auto lower = version(prefix);
  if (!lower) return std::nullopt;
  std::string upperText(prefix);
  upperText += delimiter.empty() ? std::string_view(".") : delimiter;
  upperText += "max";
  auto upper = version(upperText);
  if (!upper) return std::nullopt;
  if (!std::ranges::equal(dropRight(lower->items(), 1), dropRight(upper->items(), 2))) {
    return std::nullopt;
  }
  return VersionInterval(std::move(lower), std::move(upper), true, true);
}

VersionConstraint::Eager VersionParse::eagerVersionConstraint(std::string_view text) {
  if (text.empty()) return VersionConstraint::empty();
  if (auto latest = Latest::apply(text)) {
    return VersionConstraint::fromLatest(std::string(text), *latest);
  }
  if (auto interval = ivyLatestSubRevisionInterval(text)) {
    return VersionConstraint::fromInterval(std::string(text), std::move(*interval));
  }
  if (auto interval = versionInterval(text)) {
    return VersionConstraint::fromInterval(std::string(text), std::move(*interval));
  }
  if (auto interval = multiVersionInterval(text)) {
    return VersionConstraint::fromInterval(std::string(text), std::move(*interval));
  }
  return VersionConstraint::fromPreferred(std::string(text), Version(text));
}

}  // namespace darezeva::version
