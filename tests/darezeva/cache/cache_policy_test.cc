/*
 * Checks the fixed set of cache policies against a table that gives, for each one, its names and
 * its counterparts in the two families. One family accepts changing artifacts and the other,
 * `NoChanging`, refuses them; `acceptChanging` and `rejectChanging` move a policy between the two.
 * Further tests cover equality, hashing and what is lost on a round trip between the families.
 * Several policies share one counterpart, so moving over and back need not restore the original.
 */
#include "darezeva/cache/cache_policy.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/utf16.h"

namespace darezeva::cache {
namespace {

using P = CachePolicy;
using NC = CachePolicy::NoChanging;

// One expected result per policy. `printed` carries the family name and `prefix` doesn't, so
// NC::LocalOnly prints as "NoChanging.LocalOnly" but has the prefix "LocalOnly".
struct Row {
  CachePolicy policy;
  std::string printed;
  std::string prefix;
  bool accepts;
  CachePolicy accepting;
  CachePolicy rejecting;
};

const std::vector<Row>& rows() {
  // Built at the first call, when the tests already run, so it doesn't depend on the order in
  // which global objects are initialised. Each policy must appear once, because the equality test
  // takes different rows to be different policies.
  static const std::vector<Row> kRows = {
      {P::LocalOnly, "LocalOnly", "LocalOnly", true, P::LocalOnly, NC::LocalOnly},
      {P::LocalOnlyIfValid, "LocalOnlyIfValid", "LocalOnlyIfValid", true, P::LocalOnlyIfValid,
       NC::LocalOnly},
      {P::LocalUpdate, "LocalUpdate", "LocalUpdate", true, P::LocalUpdate, NC::LocalUpdate},
      {P::LocalUpdateChanging, "LocalUpdateChanging", "LocalUpdateChanging", true,
       P::LocalUpdateChanging, NC::LocalOnly},
      {P::UpdateChanging, "UpdateChanging", "UpdateChanging", true, P::UpdateChanging,
       NC::FetchMissing},
      {P::Update, "Update", "Update", true, P::Update, NC::FetchMissing},
      {P::FetchMissing, "FetchMissing", "FetchMissing", true, P::FetchMissing, NC::FetchMissing},
      {P::ForceDownload, "ForceDownload", "ForceDownload", true, P::ForceDownload,
       NC::ForceDownload},
      {NC::LocalOnly, "NoChanging.LocalOnly", "LocalOnly", false, P::LocalOnly, NC::LocalOnly},
      {NC::LocalUpdate, "NoChanging.LocalUpdate", "LocalUpdate", false, P::LocalUpdate,
       NC::LocalUpdate},
      {NC::FetchMissing, "NoChanging.FetchMissing", "FetchMissing", false, P::FetchMissing,
       NC::FetchMissing},
      {NC::ForceDownload, "NoChanging.ForceDownload", "ForceDownload", false, P::ForceDownload,
       NC::ForceDownload},
  };
  return kRows;
}

TEST(CachePolicy, MembersPrintAndTransformAsTheirTableSays) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.printed);
    EXPECT_EQ(row.policy.toString(), row.printed);
    std::ostringstream out;
    out << row.policy;
    EXPECT_EQ(out.str(), row.printed);
    EXPECT_EQ(row.policy.productPrefix(), row.prefix);
    // The hash comes from the short prefix and not from the printed name, so namesakes in the two
    // families collide on purpose of this rule and must be told apart by equality.
    EXPECT_EQ(row.policy.hashCode(), platform::textHash(row.prefix));
    EXPECT_EQ(row.policy.acceptsChangingArtifacts(), row.accepts);
    EXPECT_EQ(row.policy.acceptChanging(), row.accepting);
    EXPECT_EQ(row.policy.rejectChanging(), row.rejecting);
    // Both operations land in their family, and applying one twice changes nothing more.
    EXPECT_TRUE(row.policy.acceptChanging().acceptsChangingArtifacts());
    // For example, LocalUpdateChanging becomes NoChanging.LocalOnly, and rejecting once more
    // leaves it there.
    EXPECT_FALSE(row.policy.rejectChanging().acceptsChangingArtifacts());
    EXPECT_EQ(row.policy.rejectChanging().rejectChanging(), row.policy.rejectChanging());
    EXPECT_EQ(row.policy.acceptChanging().acceptChanging(), row.policy.acceptChanging());
  }
}

TEST(CachePolicy, MembersAreEqualOnlyToThemselves) {
  for (std::size_t i = 0; i < rows().size(); ++i) {
    for (std::size_t j = 0; j < rows().size(); ++j) {
      SCOPED_TRACE(rows()[i].printed + " / " + rows()[j].printed);
      // Each pair is compared in both orders, and only the diagonal may be equal.
      EXPECT_EQ(rows()[i].policy == rows()[j].policy, i == j);
    }
  }
  EXPECT_EQ(NC::LocalOnly.hashCode(), P::LocalOnly.hashCode());
  // Two of the three entries are the same policy, and all three share one hash. A size of 2 shows
  // that the set separates namesakes by equality.
  const std::unordered_set<CachePolicy> set = {NC::LocalOnly, P::LocalOnly, NC::LocalOnly};
  EXPECT_EQ(set.size(), 2U);
}

TEST(CachePolicy, RoundTripsThroughTheNoChangingFamilyOnlyForItsNamesakes) {
  // LocalOnlyIfValid goes to NoChanging.LocalOnly and returns as LocalOnly, while LocalOnly comes
  // back as itself. The other family has no namesake for four of these policies, and those four
  // change on the way.
  const std::vector<std::pair<CachePolicy, CachePolicy>> cases = {
      {P::LocalOnly, P::LocalOnly},         {P::LocalOnlyIfValid, P::LocalOnly},
      {P::LocalUpdate, P::LocalUpdate},     {P::LocalUpdateChanging, P::LocalOnly},
      {P::UpdateChanging, P::FetchMissing}, {P::Update, P::FetchMissing},
      {P::FetchMissing, P::FetchMissing},   {P::ForceDownload, P::ForceDownload},
  };
  for (const auto& [policy, back] : cases) {
    SCOPED_TRACE(policy.toString());
    EXPECT_EQ(policy.rejectChanging().acceptChanging(), back);
  }
}

TEST(CachePolicy, HasNoFields) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.printed);
    EXPECT_EQ(row.policy.productArity(), 0);
    // With no fields, index 0 is already out of range, just like 1 and -1.
    for (const int n : {0, 1, -1})
      EXPECT_THROW((void)row.policy.productElement(n), std::out_of_range);
  }
}

}  // namespace
}  // namespace darezeva::cache
