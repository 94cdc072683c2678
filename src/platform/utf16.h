// UTF-16 semantics over UTF-8 texts.
//
// Texts are stored as UTF-8 std::string, but hashes, orders, lengths and character
// classes of the system are defined over UTF-16 code units. These helpers give that
// view without building a UTF-16 copy where they can; every function has an ASCII
// fast path. Malformed UTF-8 decodes to U+FFFD, one unit per bad byte sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one code point starting at text[pos] and advances pos past it.
// Requires pos < text.size(). Malformed sequences yield kReplacementCharacter.
char32_t decodeUtf8(std::string_view text, std::size_t& pos) noexcept;

// The length in bytes of the longest prefix of `text` that is well-formed UTF-8 (the
// whole size when the text is valid). An encoded U+FFFD counts as valid.
std::size_t validUtf8PrefixLength(std::string_view text) noexcept;

// Appends the UTF-8 form of a code point (a lone surrogate is written as U+FFFD).
void appendUtf8(std::string& out, char32_t codePoint);

// Calls f(char16_t) for each UTF-16 code unit of the UTF-8 text, in order.
template <class F>
void forEachUtf16Unit(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      f(static_cast<char16_t>(byte));
      ++pos;
      continue;
    }
    const char32_t cp = decodeUtf8(text, pos);
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      f(static_cast<char16_t>(0xD800 + (v >> 10)));
      f(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      f(static_cast<char16_t>(cp));
    }
  }
}

// Reads the UTF-16 units of a UTF-8 text one at a time; the text must outlive it.
class Utf16Cursor {
 public:
  explicit Utf16Cursor(std::string_view text) noexcept : text_(text) {}
  // The next unit (0..0xFFFF), or -1 at the end of the text.
  int next() noexcept;
  // Byte offset of the next unread code point (a pending low surrogate not counted).
  std::size_t bytePosition() const noexcept { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  char16_t pendingLow_ = 0;
};

// The UTF-16 form of a UTF-8 text.
std::u16string toUtf16(std::string_view text);

// The UTF-8 form of UTF-16 units; a surrogate pair becomes one code point, a lone
// surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view units);

// The number of UTF-16 code units of a UTF-8 text (the "character count").
std::size_t utf16Length(std::string_view text) noexcept;

// The polynomial text hash over UTF-16 units: h = 31 * h + unit, from 0, wrapping at
// 32 bits. textHash("compile") == 950491699.
std::int32_t textHash(std::string_view text) noexcept;
std::int32_t textHash(std::u16string_view units) noexcept;

// Lexicographic order of the UTF-16 units: at the first differing position the
// difference of the two units, else the difference of the lengths.
int compareUtf16(std::string_view a, std::string_view b) noexcept;

// The same order over units first passed through `map` (int -> int); units that are
// equal before mapping are not mapped.
template <class Map>
int compareUtf16Mapped(std::string_view a, std::string_view b, Map&& map) {
  Utf16Cursor ca(a);
  Utf16Cursor cb(b);
  for (;;) {
    const int ua = ca.next();
    const int ub = cb.next();
    if (ua < 0 || ub < 0) {
      // One text ended: the difference of the lengths, in units.
      int restA = ua < 0 ? 0 : 1;
      int restB = ub < 0 ? 0 : 1;
      while (ca.next() >= 0) ++restA;
      while (cb.next() >= 0) ++restB;
      return restA - restB;
    }
    if (ua != ub) {
      const int ma = map(ua);
      const int mb = map(ub);
      if (ma != mb) return ma - mb;
    }
  }
}

}  // namespace platform
