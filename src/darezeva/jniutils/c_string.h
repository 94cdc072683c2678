// The byte strings in which names and values cross to the Windows native bridge: the
// UTF-8 encoding of a text followed by one zero byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace darezeva::jniutils {

using ByteString = std::vector<std::uint8_t>;

class CString {
 public:
  CString() = delete;

  // The UTF-8 bytes of `text` and one zero byte; the empty text gives the zero byte alone.
  [[nodiscard]] static ByteString toC(std::string_view text);
  // The text of `bytes` without every zero byte at its end (zero bytes elsewhere stay),
  // each malformed UTF-8 sequence becoming U+FFFD; nothing for nothing.
  [[nodiscard]] static std::optional<std::string> fromC(const std::optional<ByteString>& bytes);
};

}  // namespace darezeva::jniutils
