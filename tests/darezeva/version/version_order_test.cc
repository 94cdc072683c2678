#include "darezeva/version/version_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace darezeva::version {
namespace {

std::vector<Version> versions(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

std::string joined(const std::vector<Version>& vs) {
  std::string out;
  for (const Version& v : vs) out += v.repr() + " ";
  return out;
}

bool greater(const Version& a, const Version& b) { return a.compare(b) > 0; }

// The texts behind the order's cycles: the first three are not transitive, the last
// three form a strict cycle.
const std::vector<std::string> kCycleProne = {
    "1.0-M1", "1.0-M1-final", "1.0-M1-0-SNAPSHOT", "1-0", "1-final-final-1", "1-final-0-M1",
};

TEST(VersionOrderCycles, TheOrderHasTheCyclesTheHelpersAreFor) {
  const auto v = versions(kCycleProne);
  EXPECT_EQ(v[0].compare(v[1]), 0);
  EXPECT_LT(v[1].compare(v[2]), 0);
  EXPECT_LT(v[2].compare(v[0]), 0);
  EXPECT_LT(v[3].compare(v[4]), 0);
  EXPECT_LT(v[4].compare(v[5]), 0);
  EXPECT_LT(v[5].compare(v[3]), 0);
}

// Calls f with the versions of `texts` in every order.
template <class F>
void forEveryOrder(std::vector<std::string> texts, F&& f) {
  std::ranges::sort(texts);
  do {
    const std::vector<Version> candidates = versions(texts);
    SCOPED_TRACE(joined(candidates));
    f(candidates);
  } while (std::ranges::next_permutation(texts).found);
}

TEST(GreatestVersion, EveryPermutationGivesACandidateNoOtherIsGreaterThan) {
  const std::vector<std::vector<std::string>> lists = {
      {"1.0-M1", "1.0-M1-final", "1.0-M1-0-SNAPSHOT"},
      {"1.0-M1", "1.0-M1-final", "1.0-M1-0-SNAPSHOT", "0.9", "1.0-M1.0"},
      {"1.0-M1-final", "1.0-M1-0-SNAPSHOT", "1.0-alpha", "1.0-M1-final.0"},
      {"1.0", "1.0.0", "1", "0.9", "1.0-SNAPSHOT"},
  };
  for (const auto& texts : lists) {
    forEveryOrder(texts, [](const std::vector<Version>& candidates) {
      const auto best = greatestVersion(candidates);
      ASSERT_NE(best, candidates.end());
      for (const Version& other : candidates) EXPECT_FALSE(greater(other, *best)) << other;
      // It is the first such candidate: every earlier one is beaten by some candidate.
      for (auto it = candidates.begin(); it != best; ++it) {
        EXPECT_TRUE(std::ranges::any_of(candidates, [&](const Version& o) {
          return greater(o, *it);
        })) << *it;
      }
    });
  }
}

TEST(GreatestVersion, CycleProneListsYieldOneTextWhateverTheOrder) {
  struct Case {
    std::vector<std::string> texts;
    std::string greatest;
  };
  const std::vector<Case> cases = {
      // Not transitive: only "1.0-M1" is beaten by nothing.
      {{"1.0-M1", "1.0-M1-final", "1.0-M1-0-SNAPSHOT"}, "1.0-M1"},
      // A strict cycle where each beats one other: the greatest text in UTF-16 order.
      {{"1-0", "1-final-final-1", "1-final-0-M1"}, "1-final-final-1"},
      // A version below all three: each cycle member still beats two.
      {{"1-0", "1-final-final-1", "1-final-0-M1", "0.5"}, "1-final-final-1"},
      // A version above all three is simply the greatest.
      {{"1-0", "1-final-final-1", "1-final-0-M1", "2"}, "2"},
      // A duplicate counts twice: what beats both copies beats the most.
      {{"1-0", "1-final-final-1", "1-final-0-M1", "1-final-0-M1"}, "1-0"},
      {{"1-0", "1-final-final-1", "1-final-0-M1", "1-0"}, "1-final-final-1"},
  };
  for (const Case& c : cases) {
    forEveryOrder(c.texts, [&](const std::vector<Version>& candidates) {
      EXPECT_EQ(greatestVersion(candidates)->repr(), c.greatest);
    });
  }
}

TEST(GreatestVersion, AmongEqualCandidatesTheFirstInSequenceWins) {
  const auto candidates = versions({"0.1", "1.0.0", "1", "1.0", "1-SNAPSHOT"});
  const auto best = greatestVersion(candidates);
  EXPECT_EQ(best - candidates.begin(), 1);
  const std::vector<Version> none;
  EXPECT_EQ(greatestVersion(none), none.end());
  const std::vector<Version> one = versions({"x"});
  EXPECT_EQ(greatestVersion(one), one.begin());
}

TEST(GreatestVersion, AProjectionPicksAmongRecordsKeyedByVersion) {
  struct Entry {
    std::string name;
    Version version;
  };
  const std::vector<Entry> entries = {
      {"a", Version("1.2")}, {"b", Version("1.10")}, {"c", Version("1.9")}};
  EXPECT_EQ(greatestVersion(entries, &Entry::version)->name, "b");
}

TEST(SortVersions, AscendingAndStableAmongEqualVersions) {
  auto vs = versions({"1.10", "1.0", "1.0-SNAPSHOT", "1", "1.2", "1.0.0", "0.9"});
  sortVersions(vs);
  EXPECT_EQ(joined(vs), "0.9 1.0-SNAPSHOT 1.0 1 1.0.0 1.2 1.10 ");
}

TEST(SortVersions, CycleProneInputStaysAPermutationOfTheInput) {
  // Under the address sanitizer this also shows that no element outside the range is
  // ever read, whatever the comparator's cycles do to the merge.
  std::vector<std::string> pool = kCycleProne;
  for (const char* t : {"1.0", "1.0-M1-1", "1-final", "1-0-M1", "1.0-M2", "0", "1-final-1"})
    pool.emplace_back(t);
  std::mt19937 random(20240611);
  for (std::size_t size : {2u, 3u, 7u, 15u, 16u, 17u, 64u, 200u, 1000u, 5000u}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::to_string(size) + "/" + std::to_string(round));
      std::vector<Version> vs;
      for (std::size_t i = 0; i < size; ++i) vs.emplace_back(pool[random() % pool.size()]);
      std::vector<std::string> before;
      for (const Version& v : vs) before.push_back(v.repr());
      sortVersions(vs);
      std::vector<std::string> after;
      for (const Version& v : vs) after.push_back(v.repr());
      std::ranges::sort(before);
      std::ranges::sort(after);
      ASSERT_EQ(after, before);
    }
  }
}

TEST(SortVersions, AProjectionSortsRecordsByTheirVersion) {
  struct Entry {
    int id;
    Version version;
  };
  std::vector<Entry> entries = {{1, Version("2")}, {2, Version("1.0")}, {3, Version("1")}};
  sortVersions(entries, &Entry::version);
  EXPECT_EQ(entries[0].id, 2);
  EXPECT_EQ(entries[1].id, 3);
  EXPECT_EQ(entries[2].id, 1);
}

}  // namespace
}  // namespace darezeva::version
