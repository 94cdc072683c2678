/*
 * Joins path pieces with a slash and derives a project's runtime directory from the environment,
 * yielding nothing when the variable is unset or empty.
 */
#include "darezeva/paths/shaded/dirs/impl/linux.h"

#include "platform/environment.h"

namespace darezeva::paths::shaded::dirs::impl {

std::string Linux::ensureSingleSlash(std::string_view left, std::string_view right) {
  const bool leftSlash = left.ends_with('/');
  const bool rightSlash = right.starts_with('/');
  std::string out(left);
  if (leftSlash && rightSlash) {
    // Both sides bring a slash, so the left one goes: "/a/" and "/b" give "/a/b".
    out.pop_back();
  } else if (!leftSlash && !rightSlash) {
    out += '/';
  }
  out += right;
  return out;
}

std::optional<std::string> Linux::runtimeDir(std::string_view projectPath,
                                             const platform::Environment& env) {
  const std::optional<std::string> dir = env.get("XDG_RUNTIME_DIR");
  if (!dir || dir->empty()) return std::nullopt;
  return *dir + "/" + std::string(projectPath);
}

}  // namespace darezeva::paths::shaded::dirs::impl
