/*
 * Cleans names in one pass over UTF-8 text and picks between a configured directory and a
 * fallback, leaving the joining slash to Linux::ensureSingleSlash.
 */
#include "darezeva/paths/shaded/dirs/impl/util.h"

#include "darezeva/paths/shaded/dirs/impl/linux.h"
#include "platform/unicode.h"
#include "platform/utf16.h"

namespace darezeva::paths::shaded::dirs::impl {

std::string Util::trimLowercaseReplaceWhitespace(std::string_view text,
                                                 std::string_view replacement, bool lowercase) {
  std::string out;
  bool pendingBlank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = platform::decodeUtf8(text, pos);
    if (c == U' ') {
      // The replacement waits for the next other code point, so leading and trailing blanks leave
      // nothing: "  A  B " with "-" gives "A-B".
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out += replacement;
    pendingBlank = false;
    if (lowercase) {
      platform::appendUtf8(out, platform::toLowerCodePoint(c));
    } else {
      // Copies the bytes as read, without encoding them again.
      out += text.substr(start, pos - start);
    }
  }
  return out;
}

std::string Util::defaultIfNullOrEmptyExtended(const std::optional<std::string>& value,
                                               std::string_view valueSuffix,
                                               std::string_view fallback,
                                               std::string_view fallbackSuffix) {
  // Each base has its own suffix; a non-empty value never gets the fallback's.
  if (!value || value->empty()) return Linux::ensureSingleSlash(fallback, fallbackSuffix);
  return Linux::ensureSingleSlash(*value, valueSuffix);
}

}  // namespace darezeva::paths::shaded::dirs::impl
