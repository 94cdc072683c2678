// The tokenizer works on UTF-16 units. ASCII texts (the common case) are read straight
// from their bytes; other texts are converted to UTF-16 once.
#include <optional>
#include <string>
#include <utility>

#include "darezeva/version/version.h"
#include "platform/unicode.h"
#include "platform/utf16.h"

namespace darezeva::version {

namespace {

using Item = Version::Item;
using Separator = Version::Tokenizer::Separator;

// An item is the longest run of one class, so a change of class ends it even without a separator:
// "1rc2" reads as 1, rc, 2.
enum class CharClass : std::uint8_t { Digit, Letter, Separator, Other };

bool isSeparatorUnit(char16_t u) noexcept { return u == '.' || u == '-' || u == '_' || u == '+'; }

// Each unit is classed on its own, including each half of a surrogate pair. Separators exist only
// in the ASCII branch.
CharClass classOf(char16_t u) noexcept {
  if (u < 0x80) {
    if (u >= '0' && u <= '9') return CharClass::Digit;
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) return CharClass::Letter;
    if (isSeparatorUnit(u)) return CharClass::Separator;
    return CharClass::Other;
  }
  if (platform::isDigit(u)) return CharClass::Digit;
  if (platform::isLetter(u)) return CharClass::Letter;
  return CharClass::Other;
}

// The unit must already be classed as Digit; for other ASCII units the subtraction gives a
// meaningless number.
int digitOf(char16_t u) noexcept { return u < 0x80 ? u - '0' : platform::digitValue(u); }

// The units of an ASCII text, read from its bytes.
struct AsciiUnits {
  // Borrows the caller's bytes, which must stay alive while tokenizing; lowerRun and rest return
  // copies, so the items do not depend on them.
  std::string_view text;
  std::size_t size() const noexcept { return text.size(); }
  char16_t operator[](std::size_t i) const noexcept { return static_cast<unsigned char>(text[i]); }
  std::string lowerRun(std::size_t begin, std::size_t end) const {
    std::string out(text.substr(begin, end - begin));
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  std::string rest(std::size_t begin) const { return std::string(text.substr(begin)); }
};

// The units of any other text.
struct Utf16Units {
  // Owned here, because the converted text has no other holder.
  std::u16string units;
  std::size_t size() const noexcept { return units.size(); }
  char16_t operator[](std::size_t i) const noexcept { return units[i]; }
  // Each unit lower-cased on its own, so a run never grows or changes with its context.
  std::string lowerRun(std::size_t begin, std::size_t end) const {
    // The third argument is a length, not an end position.
    std::u16string run(units, begin, end - begin);
    for (char16_t& u : run) u = platform::toLowerUnit(u);
    return platform::toUtf8(run);
  }
  std::string rest(std::size_t begin) const {
    return platform::toUtf8(std::u16string_view(units).substr(begin));
  }
};

// Below 0x80 one UTF-8 byte is exactly one UTF-16 unit, which is why such texts can be read
// without conversion.
bool isAscii(std::string_view text) noexcept {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// One item at an item position; `previous` is empty for the first item.
template <class Units>
Item parseItem(const Units& t, std::size_t& pos, std::optional<Separator> previous) {
  const std::size_t n = t.size();
  // Reached for an empty text and after a trailing separator: "1." gives 1, then Dot with 0.
  if (pos >= n) return Item::Number(0);
  const char16_t c = t[pos];
  const bool afterDot = previous == Separator::Dot;
  switch (classOf(c)) {
    case CharClass::Digit: {
      const std::size_t begin = pos;
      while (pos < n && classOf(t[pos]) == CharClass::Digit) ++pos;
      // Nine digits reach at most 999999999, which fits 32 bits; ten might not. The test counts
      // digits, not size, so leading zeros can push a small value into BigNumber.
      if (pos - begin <= 9) {
        std::int32_t value = 0;
        for (std::size_t i = begin; i < pos; ++i) value = value * 10 + digitOf(t[i]);
        return Item::Number(value);
      }
      std::string digits;
      digits.reserve(pos - begin);
      // Digits of other scripts are rewritten as '0' to '9', so the decimal parser sees one
      // alphabet.
      for (std::size_t i = begin; i < pos; ++i) digits += static_cast<char>('0' + digitOf(t[i]));
      return Item::BigNumber(BigNatural::fromDecimal(digits));
    }
    case CharClass::Letter: {
      const std::size_t begin = pos;
      while (pos < n && classOf(t[pos]) == CharClass::Letter) ++pos;
      std::string word = t.lowerRun(begin, pos);
      // "1.x" ends in Max, but "1-x" and a leading "x" keep an ordinary tag. "max" and "min" have
      // no such condition, and the run is lower-cased before these tests, so "MAX" works too.
      if (word == "x" && afterDot) return Item::Max();
      if (word == "max") return Item::Max();
      if (word == "min") return Item::Min();
      return Item::Tag(std::move(word));
    }
    // A missing item counts as 0: "1..2" gives 1, 0, 2. For "1.+" the result is Max, and since the
    // plus is left in place, the caller then adds build metadata with an empty text.
    case CharClass::Separator:
      // Nothing is consumed: the separator position reads this character.
      if (afterDot && c == '+') return Item::Max();
      return Item::Number(0);
    case CharClass::Other: {
      const std::size_t begin = pos;
      while (pos < n && classOf(t[pos]) == CharClass::Other) ++pos;
      std::string word = t.lowerRun(begin, pos);
      // The whole run must be a single star: "1.**" gives a tag.
      if (word == "*" && afterDot) return Item::Max();
      return Item::Tag(std::move(word));
    }
  }
  return Item::Number(0);
}

// Calls emit(std::optional<Separator>, Item) for the first item (no separator) and for
// each (separator, item) pair, in order.
template <class Units, class Emit>
void tokenize(const Units& t, Emit&& emit) {
  const std::size_t n = t.size();
  std::size_t pos = 0;
  std::optional<Separator> previous;
  // Each pass reads an item before looking for a separator, so at least one item is emitted, even
  // for an empty text.
  for (;;) {
    emit(previous, parseItem(t, pos, previous));
    if (pos >= n) return;
    switch (t[pos]) {
      case '.':
        previous = Separator::Dot;
        ++pos;
        break;
      case '-':
        previous = Separator::Hyphen;
        ++pos;
        break;
      case '_':
        previous = Separator::Underscore;
        ++pos;
        break;
      case '+':
        // Everything after the first plus in separator position is one item, with case and further
        // separators kept: "1.0+Build.5" ends with the metadata "Build.5". No item is parsed after
        // it.
        emit(Separator::Plus, Item::BuildMetadata(t.rest(pos + 1)));
        return;
      default:
        // The position stays put because this character belongs to the next item. The loop still
        // advances: the character is not a separator, so parseItem consumes at least one unit.
        previous = Separator::None;
        break;
    }
  }
}

template <class Emit>
void tokenizeText(std::string_view text, Emit&& emit) {
  if (isAscii(text)) {
    tokenize(AsciiUnits{text}, emit);
  } else {
    tokenize(Utf16Units{platform::toUtf16(text)}, emit);
  }
}

}  // namespace

std::vector<Version::Item> Version::items(std::string_view text) {
  std::vector<Item> out;
  out.reserve(4);
  // Separators are dropped, so "1.2" and "1-2" give the same items here; use Tokenizer::apply
  // where they matter.
  tokenizeText(text,
               [&out](std::optional<Separator>, Item item) { out.push_back(std::move(item)); });
  return out;
}

std::pair<Version::Item, Version::Tokenizer::Pairs> Version::Tokenizer::apply(
    std::string_view text) {
  std::optional<Item> first;
  Pairs pairs;
  tokenizeText(text, [&](std::optional<Separator> separator, Item item) {
    if (!first) {
      first = std::move(item);
    } else {
      // The separator is empty only for the first item, which the other branch takes, so it can be
      // read here without a test.
      pairs.emplace_back(*separator, std::move(item));
    }
  });
  // first is set by now, because tokenize emits an item for every text.
  return {std::move(*first), std::move(pairs)};
}

std::string_view Version::Tokenizer::toString(Separator separator) noexcept {
  switch (separator) {
    case Separator::Dot:
      return "Dot";
    case Separator::Hyphen:
      return "Hyphen";
    case Separator::Underscore:
      return "Underscore";
    case Separator::Plus:
      return "Plus";
    case Separator::None:
      return "None";
  }
  return "None";
}

std::ostream& operator<<(std::ostream& out, Version::Tokenizer::Separator separator) {
  return out << Version::Tokenizer::toString(separator);
}

}  // namespace darezeva::version
