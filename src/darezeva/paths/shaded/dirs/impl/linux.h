// Pieces of the XDG rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Environment;
}

namespace darezeva::paths::shaded::dirs::impl {

class Linux {
 public:
  Linux() = delete;

  // `left` and `right` joined by exactly one "/" where one of them has it or neither
  // does: a "/" on both sides is kept once, none on either side is added.
  [[nodiscard]] static std::string ensureSingleSlash(std::string_view left, std::string_view right);

  // "XDG_RUNTIME_DIR" + "/" + `projectPath` when that variable is set and not empty (the
  // "/" added even after a trailing one); nothing otherwise.
  [[nodiscard]] static std::optional<std::string> runtimeDir(std::string_view projectPath,
                                                             const platform::Environment& env);
};

}  // namespace darezeva::paths::shaded::dirs::impl
