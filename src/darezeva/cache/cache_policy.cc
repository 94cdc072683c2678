/*
 * Answers questions about a policy by one lookup in a constant table, indexed by the number of the
 * policy's member. A row holds the short name, the family and the indices of the rows the two
 * conversions lead to, so a conversion is a table read and a cast. The rows must keep the order of
 * the enumeration, and a member inserted in the middle shifts the stored indices.
 */
#include "darezeva/cache/cache_policy.h"

#include <array>

#include "platform/utf16.h"

namespace darezeva::cache {
namespace {

struct MemberInfo {
  std::string_view shortName;
  bool mixed;
  // Indices into the member table.
  std::uint8_t accepting;
  // Row 3, LocalUpdateChanging, holds 8, which is NoChangingLocalOnly; rows 8 to 11 hold their own
  // index here, so rejecting twice changes nothing more.
  std::uint8_t rejecting;
};

// In the order of the member enumeration.
constexpr std::array<MemberInfo, 12> kMembers = {{
    {"LocalOnly", true, 0, 8},
    {"LocalOnlyIfValid", true, 1, 8},
    {"LocalUpdate", true, 2, 9},
    {"LocalUpdateChanging", true, 3, 8},
    {"UpdateChanging", true, 4, 10},
    {"Update", true, 5, 10},
    {"FetchMissing", true, 6, 10},
    {"ForceDownload", true, 7, 11},
    {"LocalOnly", false, 0, 8},
    {"LocalUpdate", false, 2, 9},
    {"FetchMissing", false, 6, 10},
    {"ForceDownload", false, 7, 11},
}};

}  // namespace

CachePolicy CachePolicy::acceptChanging() const noexcept {
  return CachePolicy(static_cast<Member>(kMembers[static_cast<std::size_t>(member_)].accepting));
}

bool CachePolicy::acceptsChangingArtifacts() const noexcept {
  return kMembers[static_cast<std::size_t>(member_)].mixed;
}

CachePolicy CachePolicy::rejectChanging() const noexcept {
  return CachePolicy(static_cast<Member>(kMembers[static_cast<std::size_t>(member_)].rejecting));
}

std::string_view CachePolicy::productPrefix() const noexcept {
  return kMembers[static_cast<std::size_t>(member_)].shortName;
}

std::string CachePolicy::toString() const {
  std::string out = acceptsChangingArtifacts() ? "" : "NoChanging.";
  out += productPrefix();
  return out;
}

std::int32_t CachePolicy::hashCode() const noexcept { return platform::textHash(productPrefix()); }

std::ostream& operator<<(std::ostream& out, CachePolicy policy) { return out << policy.toString(); }

}  // namespace darezeva::cache
