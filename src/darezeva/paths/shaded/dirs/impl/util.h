// Text operations shared by the directory rules; none has side effects.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace darezeva::paths::shaded::dirs::impl {

class Util {
 public:
  Util() = delete;

  // `text` code point by code point: blanks (U+0020 only) before the first and after the
  // last other code point dropped, each run of blanks between two others replaced by
  // `replacement` once, every other code point copied (lower-cased by the
  // locale-independent single-code-point mapping when `lowercase`).
  [[nodiscard]] static std::string trimLowercaseReplaceWhitespace(std::string_view text,
                                                                  std::string_view replacement,
                                                                  bool lowercase);

  // `value` single-slash-joined with `valueSuffix`, or, when `value` is absent or empty,
  // `fallback` single-slash-joined with `fallbackSuffix`. A relative value is used as it is.
  [[nodiscard]] static std::string defaultIfNullOrEmptyExtended(
      const std::optional<std::string>& value, std::string_view valueSuffix,
      std::string_view fallback, std::string_view fallbackSuffix);
};

}  // namespace darezeva::paths::shaded::dirs::impl
