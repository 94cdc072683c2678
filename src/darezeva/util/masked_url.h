// URL texts as they may be shown: a password in the user information hidden.
#pragma once

#include <string>
#include <string_view>

namespace darezeva::util {

// `url` with the password of its user information, if any, shown as "****"
// ("https://user:****@host/path"). The authority runs from "://" to the first "/", "?"
// or "#"; its user information ends at its last "@" and holds a password after its first
// ":". Any other text is returned unchanged.
[[nodiscard]] std::string maskedUrl(std::string_view url);

}  // namespace darezeva::util
