// The text form of a list of cache policies: names separated by ",", such as
// "update-local-changing,missing" or "default,force".
//
// Names are matched exactly (case-sensitive, nothing trimmed). The single names are
// "offline", "offline-no-changing", "local", "update-local-changing", "update-local",
// "update-local-no-changing", "update-changing", "update", "missing",
// "missing-no-changing", "force" and "force-no-changing"; the group names "default" (the
// caller's default list), "no-changing" and "pure" (that list in its no-changing form,
// without repeats) stand for several. Pure functions: no setting is read, no state kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/cache/cache_policy.h"
#include "darezeva/util/either.h"
#include "darezeva/util/validation_nel.h"

namespace darezeva::parse {

struct CachePolicyParser {
  // The policy of one single name, or "Unrecognized cache policy: " + the name.
  [[nodiscard]] static util::Either<std::string, cache::CachePolicy> cachePolicy(
      std::string_view name);

  // The policies of `text` split at every "," (trailing empty pieces dropped, so ","
  // gives none and "" gives one empty piece), in text order with repeats kept; or the
  // messages of every piece that is no name, in text order. An absent default list
  // counts as an empty one.
  [[nodiscard]] static util::ValidationNel<std::string, std::vector<cache::CachePolicy>>
  cachePolicies0(std::string_view text,
                 const std::optional<std::vector<cache::CachePolicy>>& defaultPolicies);
};

}  // namespace darezeva::parse
