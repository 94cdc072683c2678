// Quoted literals: texts written on one ASCII line between double quotation marks,
// with backslash escapes, as the launcher stores them in its value cache files.
#pragma once

#include <string>
#include <string_view>

namespace kelv::launcher {

class Escaping {
 public:
  Escaping() = delete;

  // The quoted literal of `text`. With `unicode` on, every UTF-16 unit from 0x7F up is
  // written as "\uXXXX" (a character outside the basic plane as two escapes).
  static std::string literalize(std::string_view text, bool unicode);

  // Appends the escape of one UTF-16 unit. With `unicode` off a unit from 0x7F up is
  // appended as itself (a lone surrogate cannot be written in UTF-8 and becomes
  // U+FFFD; literalize keeps surrogate pairs whole).
  static void escapeChar(char16_t unit, std::string& builder, bool unicode);

  // The text of a quoted literal; raises std::invalid_argument when `literal` is not
  // one (the message says what is wrong).
  static std::string unliteralize(std::string_view literal);
};

}  // namespace kelv::launcher
