// The realm of a Basic authentication challenge ("WWW-Authenticate" value).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace darezeva::cache {

struct BasicRealm {
  // The value of the first quoted parameter named "realm" (name in any letter case) of a
  // challenge of the scheme "Basic" (any letter case, then one or more spaces, then the
  // parameters); nothing for another scheme, for "Basic" without parameters and for an
  // unquoted realm. The value is taken as written, possibly empty.
  [[nodiscard]] static std::optional<std::string> unapply(std::string_view challenge);
};

}  // namespace darezeva::cache
