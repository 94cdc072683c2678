// The HTML named character references of the Latin-1 range, which XML does not define,
// and their numeric equivalents. POM files written with "&nbsp;" or "&eacute;" parse
// because the preprocessing rewrites those names before the XML parser sees them.
#pragma once

#include <span>
#include <string_view>

namespace darezeva::core::compatibility {

class Entities {
 public:
  Entities() = delete;

  // One reference written in full ("&nbsp;") and its decimal numeric reference ("&#160;").
  struct Entry {
    std::string_view reference;
    std::string_view replacement;
  };

  // The 90 pairs in code point order, from "&nbsp;" (160) to "&yuml;" (255): every
  // Latin-1 name of the HTML 4 set except the six that hold a digit (sup1, sup2, sup3,
  // frac14, frac12, frac34). Fixed for the life of the process.
  static std::span<const Entry> entries() noexcept;

  // The replacement of a reference written in full when the table holds it (exact,
  // case-sensitive match of the whole text); otherwise the reference itself. One hash
  // lookup; thread-safe.
  [[nodiscard]] static std::string_view mapFast(std::string_view reference);
};

}  // namespace darezeva::core::compatibility
