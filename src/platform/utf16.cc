/*
 * Converts between UTF-8 and UTF-16 and computes lengths, hashes and orders over UTF-16 units of
 * UTF-8 texts. decodeUtf8 is the single decoder for non-ASCII bytes: forEachUtf16Unit and
 * Utf16Cursor both call it, so malformed input yields the same units in every operation. It moves
 * the caller's position forward by at least one byte per call, which is what ends the loops built
 * on it. appendUtf8 is the encoder for the way back.
 */
#include "platform/utf16.h"

namespace platform {

char32_t decodeUtf8(std::string_view text, std::size_t& pos) noexcept {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    // A continuation byte, 0xC0, 0xC1 or anything from 0xF5 up cannot start a sequence, so just
    // this byte is consumed.
    ++pos;
    return kReplacementCharacter;
  }
  std::size_t p = pos + 1;
  for (int i = 0; i < extra; ++i, ++p) {
    if (p >= text.size()) {
      pos = p;
      return kReplacementCharacter;
    }
    const auto b = static_cast<unsigned char>(text[p]);
    if ((b & 0xC0) != 0x80) {
      pos = p;  // the byte that broke the sequence starts the next one
      return kReplacementCharacter;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = p;
  // min catches overlong forms: E0 80 AF decodes to 0x2F, below 0x800. pos is already past the
  // sequence, so such a form, or a surrogate such as ED A0 80 (0xD800), gives one U+FFFD for all
  // its bytes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return kReplacementCharacter;
  }
  return cp;
}

std::size_t validUtf8PrefixLength(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // The decoder also returns U+FFFD for a correctly encoded U+FFFD, so the raw bytes decide
    // which of the two it was.
    if (decodeUtf8(text, pos) == kReplacementCharacter && text.substr(start, 3) != "\xEF\xBF\xBD") {
      return start;
    }
  }
  return pos;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacementCharacter;
  if (cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  // No sequence gives more units than it has bytes (four bytes give two units), so this
  // reservation is enough.
  out.reserve(text.size());
  forEachUtf16Unit(text, [&](char16_t u) { out.push_back(u); });
  return out;
}

std::string toUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // For the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      appendUtf8(out, cp);
      ++i;
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::size_t utf16Length(std::string_view text) noexcept {
  std::size_t n = 0;
  forEachUtf16Unit(text, [&](char16_t) { ++n; });
  return n;
}

std::int32_t textHash(std::string_view text) noexcept {
  // ASCII runs go four bytes per step (h = 31^4 h + 31^3 a + 31^2 b + 31 c + d), which
  // shortens the multiply chain; the value is the same as unit by unit.
  constexpr std::uint32_t k31p2 = 31u * 31u, k31p3 = k31p2 * 31u, k31p4 = k31p3 * 31u;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Unsigned arithmetic makes the overflow wrap; in a signed type it would be undefined.
  std::uint32_t h = 0;
  std::size_t i = 0;
  // The first block with a non-ASCII byte ends the fast loop for good, even if only ASCII follows
  // it.
  while (i + 4 <= n && ((p[i] | p[i + 1] | p[i + 2] | p[i + 3]) & 0x80u) == 0) {
    h = k31p4 * h + k31p3 * p[i] + k31p2 * p[i + 1] + 31u * p[i + 2] + p[i + 3];
    i += 4;
  }
  // The rest starts at a code point boundary: every byte before it was ASCII.
  forEachUtf16Unit(text.substr(i), [&](char16_t u) { h = 31u * h + u; });
  return static_cast<std::int32_t>(h);
}

std::int32_t textHash(std::u16string_view units) noexcept {
  std::uint32_t h = 0;
  for (char16_t u : units) h = 31u * h + u;
  return static_cast<std::int32_t>(h);
}

int compareUtf16(std::string_view a, std::string_view b) noexcept {
  // Skip the common byte prefix, backed up to the start of the code point that holds
  // the first difference; then compare unit by unit from there.
  std::size_t i = 0;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  while (i < n && a[i] == b[i]) ++i;
  // Three steps are enough, as a sequence has at most four bytes. C3 A9 and C3 A8 differ at their
  // second byte; one step back lets both decode whole, as 0xE9 and 0xE8.
  for (int step = 0; step < 3 && i > 0; ++step) {
    const bool contA = i < a.size() && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80;
    const bool contB = i < b.size() && (static_cast<unsigned char>(b[i]) & 0xC0) == 0x80;
    if (!contA && !contB) break;
    --i;
  }
  // Comparing bytes would give another order: U+FF5E sorts before U+1F600 in UTF-8, but after it
  // here, since 0xFF5E is greater than the high surrogate 0xD83D.
  return compareUtf16Mapped(a.substr(i), b.substr(i), [](int u) { return u; });
}

int Utf16Cursor::next() noexcept {
  // Zero can mean "nothing pending" because a low surrogate is at least 0xDC00. At the end, each
  // further call returns -1 again, which compareUtf16Mapped needs when it counts the units left in
  // both texts.
  if (pendingLow_ != 0) {
    const int u = pendingLow_;
    pendingLow_ = 0;
    return u;
  }
  if (pos_ >= text_.size()) return -1;
  const auto byte = static_cast<unsigned char>(text_[pos_]);
  if (byte < 0x80) {
    ++pos_;
    return byte;
  }
  const char32_t cp = decodeUtf8(text_, pos_);
  if (cp >= 0x10000) {
    const char32_t v = cp - 0x10000;
    pendingLow_ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    return static_cast<int>(0xD800 + (v >> 10));
  }
  return static_cast<int>(cp);
}

}  // namespace platform
