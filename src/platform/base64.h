// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") and "="
// padding, backed by libcrypto.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A text that is not standard Base64.
class Base64Error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The Base64 text of some bytes, padded with "=" and without line breaks.
[[nodiscard]] std::string base64Encode(std::span<const std::uint8_t> bytes);
// The same for the bytes of a text (such as the "user:password" of Basic authentication).
[[nodiscard]] std::string base64Encode(std::string_view bytes);

// The bytes of a Base64 text. The padding may be left out, but any character outside the
// alphabet (line breaks and blanks included) or a misplaced "=" raises Base64Error:
// "Illegal base64 character 'c' at index i" or "Invalid base64 length or padding: n".
[[nodiscard]] std::vector<std::uint8_t> base64Decode(std::string_view text);

}  // namespace platform
