// The configuration-with-fallback syntax: "main(fallback)".
#pragma once

#include <optional>
#include <utility>

#include "darezeva/core/coordinates.h"

namespace darezeva::core {

class Parse {
 public:
  Parse() = delete;

  // (main, fallback) when the whole text is a main part, "(", a fallback part and ")",
  // neither part holding a parenthesis (either may be empty, nothing is trimmed); one
  // line terminator after the ")" is allowed. Otherwise nothing.
  [[nodiscard]] static std::optional<std::pair<Configuration, Configuration>> withFallbackConfig(
      const Configuration& config);
};

}  // namespace darezeva::core
