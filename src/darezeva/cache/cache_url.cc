/*
 * Turns URL texts into URLs by calling the platform's parser.
 */
#include "darezeva/cache/cache_url.h"

namespace darezeva::cache {

platform::Url CacheUrl::url(std::string_view text) { return platform::Url::parse(text); }

}  // namespace darezeva::cache
