/*
 * Reads a comma-separated text as a list of cache policies. The text is first cut into pieces,
 * then each piece is tried as a group name and, failing that, looked up in a fixed table of single
 * names. Group names expand from the caller's default list, so they can add several policies or
 * none. Policies and error messages gather in two separate lists, and a single message is enough
 * to make the whole result a failure.
 */
#include "darezeva/parse/cache_policy_parser.h"

#include <algorithm>
#include <array>
#include <utility>

namespace darezeva::parse {
namespace {

using cache::CachePolicy;

// Searched from the top with an exact comparison. The group names are absent because they depend
// on the caller's defaults, so cachePolicy() alone refuses "default", "no-changing" and "pure".
const std::array<std::pair<std::string_view, CachePolicy>, 12> kNames = {{
    {"offline", CachePolicy::LocalOnly},
    {"offline-no-changing", CachePolicy::NoChanging::LocalOnly},
    {"local", CachePolicy::LocalOnlyIfValid},
    {"update-local-changing", CachePolicy::LocalUpdateChanging},
    {"update-local", CachePolicy::LocalUpdate},
    {"update-local-no-changing", CachePolicy::NoChanging::LocalUpdate},
    {"update-changing", CachePolicy::UpdateChanging},
    {"update", CachePolicy::Update},
    {"missing", CachePolicy::FetchMissing},
    {"missing-no-changing", CachePolicy::NoChanging::FetchMissing},
    {"force", CachePolicy::ForceDownload},
    {"force-no-changing", CachePolicy::NoChanging::ForceDownload},
}};

// The pieces of `text` between its ",", without the empty pieces at its end; "" is one
// empty piece.
std::vector<std::string_view> pieces(std::string_view text) {
  // The pieces are views into `text`, which must outlive them. For example "a,,b,," gives "a", ""
  // and "b": an empty piece in the middle stays and later fails the name lookup.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Without this return the loop below would also drop the single empty piece of an empty text.
  if (text.empty()) return out;
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Different defaults can have the same rejecting form, so each result is looked up in `out` first;
// the earliest position wins.
std::vector<CachePolicy> noChanging(const std::vector<CachePolicy>& policies) {
  std::vector<CachePolicy> out;
  for (const CachePolicy policy : policies) {
    const CachePolicy rejecting = policy.rejectChanging();
    if (std::find(out.begin(), out.end(), rejecting) == out.end()) out.push_back(rejecting);
  }
  return out;
}

}  // namespace

util::Either<std::string, CachePolicy> CachePolicyParser::cachePolicy(std::string_view name) {
  for (const auto& [known, policy] : kNames) {
    if (known == name) return policy;
  }
  return std::unexpected("Unrecognized cache policy: " + std::string(name));
}

util::ValidationNel<std::string, std::vector<CachePolicy>> CachePolicyParser::cachePolicies0(
    std::string_view text, const std::optional<std::vector<CachePolicy>>& defaultPolicies) {
  using Result = util::ValidationNel<std::string, std::vector<CachePolicy>>;
  const std::vector<CachePolicy> defaults = defaultPolicies.value_or(std::vector<CachePolicy>{});
  std::vector<CachePolicy> policies;
  std::vector<std::string> errors;
  for (const std::string_view piece : pieces(text)) {
    if (piece == "default") {
      policies.insert(policies.end(), defaults.begin(), defaults.end());
    } else if (piece == "no-changing" || piece == "pure") {
      // Repeats are removed inside this group only: a policy already added by an earlier piece is
      // added again.
      const std::vector<CachePolicy> group = noChanging(defaults);
      policies.insert(policies.end(), group.begin(), group.end());
    } else if (auto policy = cachePolicy(piece)) {
      policies.push_back(*policy);
    } else {
      errors.push_back(std::move(policy.error()));
    }
  }
  // This test also ensures that the vector handed to the non-empty list holds at least one
  // message.
  if (!errors.empty()) {
    return Result(std::unexpected(util::NonEmptyList<std::string>::fromVector(std::move(errors))));
  }
  return Result::SuccessBuilder::apply(std::move(policies));
}

}  // namespace darezeva::parse
