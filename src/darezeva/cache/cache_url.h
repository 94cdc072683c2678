// URL texts of the cache's remote files, turned into URLs before a connection opens.
//
// The cache serves the protocols of the platform's URL library ("http", "https",
// "file"); it takes no protocol plug-ins, so a text whose protocol the library does not
// serve is refused.
#pragma once

#include <string_view>

#include "platform/url.h"

namespace darezeva::cache {

struct CacheUrl {
  // The URL of `text`, which must be absolute. Raises platform::MalformedUrlError
  // "no protocol: " + the text (password masked) for a text without a protocol, and
  // "unknown protocol: " + the protocol for one the library does not serve. Thread-safe.
  [[nodiscard]] static platform::Url url(std::string_view text);
};

}  // namespace darezeva::cache
