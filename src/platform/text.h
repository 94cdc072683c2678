// Small helpers over the bytes of UTF-8 texts that only look at ASCII: trimming blanks
// and control characters, reading decimal integers, lower-casing ASCII letters. Bytes of
// multi-byte characters are never touched, so a character is never cut or changed.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Whether trim() removes `c`: a blank or control character, U+0000 to U+0020.
constexpr bool isTrimmed(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

// `text` without the characters U+0000 to U+0020 at both ends (each a single byte).
[[nodiscard]] constexpr std::string_view trim(std::string_view text) noexcept {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isTrimmed(text[begin])) ++begin;
  while (end > begin && isTrimmed(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The value of a decimal integer that fills the whole text: an optional "+" or "-",
// then ASCII digits. Nothing for any other text (blanks, a second sign, other digits)
// and for a value outside Int's range.
template <std::signed_integral Int>
[[nodiscard]] std::optional<Int> parseDecimal(std::string_view text) noexcept {
  std::string_view digits = text;
  // from_chars takes a "-" itself but no "+", and never a second sign.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || (digits.size() < text.size() && digits.front() == '-')) return std::nullopt;
  Int value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value, 10);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// `text` with the ASCII letters "A" to "Z" lower-cased; every other byte is copied.
[[nodiscard]] std::string toLowerAscii(std::string_view text);

}  // namespace platform
