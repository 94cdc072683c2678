// How the cache treats one artifact: from the local copy only, with an update check, by
// fetching what is missing, or by downloading again.
//
// A closed set of twelve members in two families. The eight mixed members accept
// artifacts marked changing; the four no-changing members refuse them, and the cache
// fails such an artifact at once under them. Each member is one constant; a CachePolicy
// value is a cheap handle that names one, and two handles are equal only when they name
// the same member (so NoChanging::LocalOnly differs from LocalOnly, whose hash it shares).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/record.h"

namespace darezeva::cache {

class CachePolicy {
 public:
  // The members of the no-changing family.
  struct NoChanging;

  static const CachePolicy LocalOnly;
  static const CachePolicy LocalOnlyIfValid;
  static const CachePolicy LocalUpdate;
  static const CachePolicy LocalUpdateChanging;
  static const CachePolicy UpdateChanging;
  static const CachePolicy Update;
  static const CachePolicy FetchMissing;
  static const CachePolicy ForceDownload;

  // The mixed member of the same name: a mixed member itself, NoChanging::X gives X.
  [[nodiscard]] CachePolicy acceptChanging() const noexcept;
  // True for the mixed family, false for the no-changing one.
  [[nodiscard]] bool acceptsChangingArtifacts() const noexcept;
  // The no-changing form: a no-changing member itself; LocalOnly, LocalOnlyIfValid and
  // LocalUpdateChanging give NoChanging::LocalOnly, LocalUpdate NoChanging::LocalUpdate,
  // UpdateChanging, Update and FetchMissing NoChanging::FetchMissing, ForceDownload
  // NoChanging::ForceDownload.
  [[nodiscard]] CachePolicy rejectChanging() const noexcept;

  // The short name ("FetchMissing" for both FetchMissing and NoChanging::FetchMissing).
  [[nodiscard]] std::string_view productPrefix() const noexcept;
  static constexpr int productArity() noexcept { return 0; }
  // Raises std::out_of_range for every n: a member has no fields.
  [[noreturn]] static platform::ProductElement productElement(int n) {
    platform::throwProductIndex(n);
  }
  // The short name for a mixed member, "NoChanging." + the short name for the others.
  [[nodiscard]] std::string toString() const;
  // The text hash of the short name.
  [[nodiscard]] std::int32_t hashCode() const noexcept;

  friend constexpr bool operator==(CachePolicy a, CachePolicy b) noexcept {
    return a.member_ == b.member_;
  }

 private:
  enum class Member : std::uint8_t {
    LocalOnly,
    LocalOnlyIfValid,
    LocalUpdate,
    LocalUpdateChanging,
    UpdateChanging,
    Update,
    FetchMissing,
    ForceDownload,
    NoChangingLocalOnly,
    NoChangingLocalUpdate,
    NoChangingFetchMissing,
    NoChangingForceDownload,
  };

  explicit constexpr CachePolicy(Member member) noexcept : member_(member) {}

  Member member_;
};

struct CachePolicy::NoChanging {
  static const CachePolicy LocalOnly;
  static const CachePolicy LocalUpdate;
  static const CachePolicy FetchMissing;
  static const CachePolicy ForceDownload;
};

inline constexpr CachePolicy CachePolicy::LocalOnly{Member::LocalOnly};
inline constexpr CachePolicy CachePolicy::LocalOnlyIfValid{Member::LocalOnlyIfValid};
inline constexpr CachePolicy CachePolicy::LocalUpdate{Member::LocalUpdate};
inline constexpr CachePolicy CachePolicy::LocalUpdateChanging{Member::LocalUpdateChanging};
inline constexpr CachePolicy CachePolicy::UpdateChanging{Member::UpdateChanging};
inline constexpr CachePolicy CachePolicy::Update{Member::Update};
inline constexpr CachePolicy CachePolicy::FetchMissing{Member::FetchMissing};
inline constexpr CachePolicy CachePolicy::ForceDownload{Member::ForceDownload};
inline constexpr CachePolicy CachePolicy::NoChanging::LocalOnly{Member::NoChangingLocalOnly};
inline constexpr CachePolicy CachePolicy::NoChanging::LocalUpdate{Member::NoChangingLocalUpdate};
inline constexpr CachePolicy CachePolicy::NoChanging::FetchMissing{Member::NoChangingFetchMissing};
inline constexpr CachePolicy CachePolicy::NoChanging::ForceDownload{
    Member::NoChangingForceDownload};

std::ostream& operator<<(std::ostream& out, CachePolicy policy);

}  // namespace darezeva::cache
