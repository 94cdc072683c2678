#include "platform/well_formed_utf8.h"

#include <cstdint>
#include <cstring>

#include "platform/utf16.h"

namespace platform {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The index of the first byte at or after `pos` that is not ASCII (or the size).
std::size_t skipAscii(std::string_view text, std::size_t pos) noexcept {
  while (pos + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    if ((word & kHighBits) != 0) break;
    pos += 8;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

// The index of the first malformed sequence at or after `pos` (or the size).
std::size_t firstMalformed(std::string_view text, std::size_t pos) noexcept {
  for (;;) {
    pos = skipAscii(text, pos);
    if (pos == text.size()) return pos;
    const std::size_t start = pos;
    if (decodeUtf8(text, pos) == kReplacementCharacter && text.substr(start, 3) != "\xEF\xBF\xBD") {
      return start;
    }
  }
}

}  // namespace

std::string_view wellFormedUtf8(std::string_view text, std::string& storage) {
  std::size_t bad = firstMalformed(text, 0);
  if (bad == text.size()) return text;
  storage.clear();
  storage.reserve(text.size() + 16);
  std::size_t copied = 0;
  while (bad < text.size()) {
    storage.append(text.substr(copied, bad - copied));
    std::size_t pos = bad;
    // decodeUtf8 consumes exactly one malformed sequence here.
    (void)decodeUtf8(text, pos);
    appendUtf8(storage, kReplacementCharacter);
    copied = pos;
    bad = firstMalformed(text, pos);
  }
  storage.append(text.substr(copied));
  return storage;
}

}  // namespace platform
