// Path texts by the rules of an operating-system family, so that the Windows locations
// are computed, and tested, on any system: "\" (or "/") separators below a drive root
// ("C:\") or a share ("\\server\share") under Windows, "/" elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "darezeva/paths/shaded/dirs/constants.h"

namespace darezeva::paths {

class OsPaths {
 public:
  OsPaths() = delete;

  // `base` followed by the elements of `relative` ("/"-separated), each after the
  // family's separator.
  [[nodiscard]] static std::string join(shaded::dirs::Family family, std::string_view base,
                                        std::string_view relative);
  // `path` made absolute against `workingDir` (itself absolute) and normalised: no "."
  // or ".." elements, no repeated or trailing separator.
  [[nodiscard]] static std::string absoluteNormal(shaded::dirs::Family family,
                                                  std::string_view path,
                                                  std::string_view workingDir);
};

}  // namespace darezeva::paths
