// Many threads make the first use of the same shared versions and constraints at once;
// every thread must see complete, equal results, and one stored value per record.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"
#include "tests/support/concurrency.h"

namespace darezeva::version {
namespace {

// Each round starts this many threads on a fresh set of objects, so the race for a first use is
// run 60 times over.
constexpr int kThreads = 16;
constexpr int kRounds = 60;

const std::vector<std::string>& versionTexts() {
  // The texts mix plain numbers, tags, build metadata, non-ASCII letters, the empty text and
  // numbers too large for 32 bits, such as 2147483648.
  static const std::vector<std::string> kTexts = {
      "1.0",           "1.0.0",   "1.0-SNAPSHOT", "2.13.0-M1", "1.2.3-rc1+build.5", "12345678901",
      "1.0-foo",       "1.0-bar", "1.x",          "",          "1.0-\u00E9t\u00E9", "0.9.9",
      "3.0.0-alpha-2", "1.max",   "2147483648.1",
  };
  return kTexts;
}

const std::vector<std::string>& constraintTexts() {
  static const std::vector<std::string> kTexts = {
      "1.0", "[1.0,2.0)", "latest.release", "1.2+", "[1.0,2.0),[3.0,4.0)", "", "(,1.0]", "2.0-RC1",
  };
  return kTexts;
}

// The semicolon after each item keeps neighbouring items from running together, so two different
// lists are less likely to print alike.
std::string printedItems(std::span<const Version::Item> items) {
  std::string out;
  for (const auto& i : items) out += i.toString() + ";";
  return out;
}

TEST(VersionConcurrency, FirstUseOfItemsHashAndOrderFromManyThreads) {
  const auto& texts = versionTexts();
  // Expected results from versions no other thread touches.
  std::vector<std::string> expectedItems;
  std::vector<std::int32_t> expectedHash;
  std::vector<int> expectedCompare;  // each with its neighbour
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Every expected value comes from its own temporary Version, so none of them relies on a
    // result stored by an earlier call.
    expectedItems.push_back(printedItems(Version(texts[i]).items()));
    expectedHash.push_back(Version(texts[i]).hashCode());
    // The index wraps around, so the last of the 15 texts is compared with the first.
    expectedCompare.push_back(Version(texts[i]).compare(Version(texts[(i + 1) % texts.size()])));
  }

  // Threads only count mismatches here; the single check after all rounds reports them. The
  // counter is atomic because many threads may add to it at once.
  std::atomic<int> failures{0};
  for (int round = 0; round < kRounds; ++round) {
    // Built anew in each round, since versions kept from the round before would already hold their
    // derived values and leave no first use to race for.
    std::vector<Version> shared;
    for (const auto& t : texts) shared.emplace_back(t);
    // One list per thread, created before the threads start, so each thread appends only to its
    // own and no lock is needed.
    std::vector<std::vector<const void*>> seen(kThreads);
    test_support::runConcurrently(kThreads, [&](int t) {
      for (std::size_t k = 0; k < shared.size(); ++k) {
        // Half the threads walk the list backwards so first uses overlap differently.
        const std::size_t i = t % 2 == 0 ? k : shared.size() - 1 - k;
        const Version& v = shared[i];
        const auto items = v.items();
        seen[t].push_back(items.data());
        if (printedItems(items) != expectedItems[i]) ++failures;
        if (v.hashCode() != expectedHash[i]) ++failures;
        // The comparison also takes in the neighbour, so a version may first be used as the
        // right-hand side of another one.
        if (v.compare(shared[(i + 1) % shared.size()]) != expectedCompare[i]) ++failures;
        // A tag carries a level besides its text; the two must agree, or a thread has seen a
        // half-built item.
        for (const auto& item : items) {
          if (item.kind() == Version::Item::Kind::Tag &&
              item.level() != Version::Item::levelOf(item.text())) {
            ++failures;
          }
        }
      }
    });
    // One stored list per version: every thread got the same one.
    for (int t = 1; t < kThreads; ++t) {
      // Threads with odd numbers walked the list backwards, so the addresses are sorted before
      // they are compared. The work is done on copies, which leaves the recorded lists as they
      // were.
      std::vector<const void*> a = seen[0];
      std::vector<const void*> b = seen[t];
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      if (a != b) ++failures;
    }
  }
  EXPECT_EQ(failures.load(), 0);
}

TEST(VersionConcurrency, FirstUseOfParsedFormAndCompareKeyFromManyThreads) {
  const auto& texts = constraintTexts();
  std::vector<std::string> expectedParsed;
  std::vector<std::string> expectedKey;
  for (const auto& t : texts) {
    // One object supplies both expected values, read by this thread alone before any others start.
    const VersionConstraint::Lazy lazy(t);
    expectedParsed.push_back(lazy.parsed().toString());
    expectedKey.push_back(lazy.compareKey().repr());
  }

  std::atomic<int> failures{0};
  for (int round = 0; round < kRounds; ++round) {
    // Fresh lazy constraints in each round, so that parsing and building the compare key both
    // happen under contention.
    std::vector<VersionConstraint::Lazy> shared;
    for (const auto& t : texts) shared.emplace_back(t);
    std::vector<std::vector<const void*>> parsedSeen(kThreads);
    std::vector<std::vector<const void*>> keySeen(kThreads);
    test_support::runConcurrently(kThreads, [&](int t) {
      for (std::size_t k = 0; k < shared.size(); ++k) {
        const std::size_t i = t % 2 == 0 ? k : shared.size() - 1 - k;
        const auto& c = shared[i];
        // Alternate which derived value is asked for first.
        if (t % 4 < 2) {
          // With t % 4 choosing what is asked first and t % 2 the direction, all four combinations
          // occur: thread 0 goes forward and parses first, thread 3 goes backward and asks for the
          // key first.
          parsedSeen[t].push_back(&c.parsed());
          keySeen[t].push_back(&c.compareKey());
        } else {
          keySeen[t].push_back(&c.compareKey());
          parsedSeen[t].push_back(&c.parsed());
        }
        if (c.parsed().toString() != expectedParsed[i]) ++failures;
        if (c.compareKey().repr() != expectedKey[i]) ++failures;
        // The empty text is excused from this check; the others must be valid in every thread.
        if (!c.isValid() && texts[i] != "") ++failures;
        (void)c.toString();  // printing while others parse
      }
    });
    for (int t = 1; t < kThreads; ++t) {
      // Takes both lists by value, so sorting leaves the recorded addresses untouched.
      auto sortedEq = [](std::vector<const void*> a, std::vector<const void*> b) {
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a == b;
      };
      if (!sortedEq(parsedSeen[0], parsedSeen[t])) ++failures;
      if (!sortedEq(keySeen[0], keySeen[t])) ++failures;
    }
  }
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace darezeva::version
