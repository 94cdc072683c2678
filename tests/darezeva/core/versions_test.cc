/*
 * Checks which versions a listing offers, and in what order, when asked for a latest marker or for
 * an interval. A listing is built from plain texts, the question put to it returns a sequence of
 * candidates, and the tests read that sequence back as texts or step by step. The sequence has a
 * position that moves forward as it is read, and it sorts the versions that are not named only
 * once the named ones have been read. Further tests cover stability, printing, equality, hashing,
 * sharing between copies and the time stamp.
 */
#include "darezeva/core/versions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/hashing.h"

namespace darezeva::core {
namespace {

using version::Latest;
using version::Version;
using version::VersionInterval;
using Texts = std::vector<std::string>;

// An empty text for latest or release stands for "not named". The available versions keep the
// order given here, which matters: it decides ties in the sort and counts in equality and in the
// hash.
Versions listing(const std::string& latest, const std::string& release, const Texts& available,
                 std::optional<DateTime> lastUpdated = std::nullopt) {
  std::vector<Version> versions;
  for (const auto& t : available) versions.emplace_back(t);
  return Versions(Version(latest), Version(release), std::move(versions), lastUpdated);
}

// Takes the sequence by value and reads it to its end, so a caller with a named sequence has to
// move it in and should not read from it afterwards.
Texts texts(Versions::Candidates candidates) {
  Texts out;
  for (const Version& v : candidates) out.push_back(v.repr());
  return out;
}

// The two flags include the lower and the upper end, so closed("1.0", "1.5") contains both 1.0 and
// 1.5.
VersionInterval closed(const std::string& from, const std::string& to) {
  return VersionInterval(Version(from), Version(to), true, true);
}

// The question a case asks of its listing: a latest marker, or an interval.
struct Question {
  // One of the two fields must be set, as marker() and in() do. With no kind, the interval is
  // dereferenced without a check; with both set, the kind wins.
  std::optional<Latest> kind;
  std::optional<VersionInterval> interval;

  Versions::Candidates ask(const Versions& v) const {
    return kind ? v.candidates(*kind) : v.candidatesInInterval(*interval);
  }
  std::string name() const { return kind ? kind->asString() : interval->repr(); }
};

Question marker(Latest kind) { return {kind, std::nullopt}; }
Question in(VersionInterval interval) { return {std::nullopt, std::move(interval)}; }

struct CandidateCase {
  std::string what;
  Versions listing;
  Question question;
  Texts expected;
};

TEST(Versions, CandidateOrders) {
  const Versions example = listing("2.0-SNAPSHOT", "1.9", {"1.0", "1.9", "2.0-SNAPSHOT", "1.10"});
  const Versions unnamed = listing("", "", {"1.0", "2.0", "1.5"});
  const Versions empty = listing("", "", {});
  // Repeats among the available versions go before the order is settled. From 1.0, 1.0.0, 1.0 the
  // second 1.0 is dropped, leaving 1.0, 1.0.0; these tie, so the later one leads and the result is
  // 1.0.0, 1.0. Keeping the last repeat instead would turn that round. The named versions are not
  // compared with each other, so a release equal to latest appears twice, yet is still dropped
  // from the rest.
  const std::vector<CandidateCase> cases = {
      {"named first, then the rest highest first",
       example,
       marker(Latest::Integration),
       {"2.0-SNAPSHOT", "1.9", "1.10", "1.0"}},
      {"the named release before a higher version",
       example,
       marker(Latest::Release),
       {"1.9", "1.10", "1.0"}},
      {"stable drops the snapshot", example, marker(Latest::Stable), {"1.9", "1.10", "1.0"}},
      {"the release outside the interval", example, in(closed("1.0", "1.5")), {"1.0"}},
      {"nothing named", unnamed, marker(Latest::Integration), {"2.0", "1.5", "1.0"}},
      {"nothing named", unnamed, marker(Latest::Release), {"2.0", "1.5", "1.0"}},
      {"nothing named", unnamed, marker(Latest::Stable), {"2.0", "1.5", "1.0"}},
      {"empty listing", empty, marker(Latest::Integration), {}},
      {"empty listing", empty, marker(Latest::Release), {}},
      {"empty listing", empty, marker(Latest::Stable), {}},
      {"empty listing", empty, in(VersionInterval::zero()), {}},
      {"a version listed twice is offered once",
       listing("", "", {"1.0", "2.0", "1.0"}),
       marker(Latest::Integration),
       {"2.0", "1.0"}},
      {"release equal to latest is offered twice",
       listing("1.0", "1.0", {"1.0", "0.9"}),
       marker(Latest::Integration),
       {"1.0", "1.0", "0.9"}},
      {"a named release is not tested for snapshots",
       listing("", "1.0-SNAPSHOT", {"0.9"}),
       marker(Latest::Release),
       {"1.0-SNAPSHOT", "0.9"}},
      {"a snapshot latest is skipped for release",
       listing("2.0-SNAPSHOT", "", {"1.0", "2.0-SNAPSHOT"}),
       marker(Latest::Release),
       {"1.0"}},
      {"a release latest is offered after the release",
       listing("1.1", "1.0", {"0.9", "1.1"}),
       marker(Latest::Release),
       {"1.0", "1.1", "0.9"}},
      {"unstable named versions are skipped",
       listing("1.1", "1.0-RC1", {"1.0", "1.0-RC1", "1.1", "0.9"}),
       marker(Latest::Stable),
       {"1.1", "1.0", "0.9"}},
      {"a latest with a long piece is not stable",
       listing("1.0.123456", "1.0", {"0.9"}),
       marker(Latest::Stable),
       {"1.0", "0.9"}},
      // Only offered candidates are dropped from the rest: an unnamed empty latest is not.
      {"an empty text in the listing",
       listing("", "", {"1.0", ""}),
       marker(Latest::Integration),
       {"1.0", ""}},
      {"the release inside the interval first",
       listing("2.0", "1.5", {"1.0", "1.5", "1.9", "2.0"}),
       in(VersionInterval(Version("1.0"), Version("2.0"), true, false)),
       {"1.5", "1.9", "1.0"}},
      {"an interval open below",
       listing("", "1.2", {"1.0", "3.0", "1.1"}),
       in(VersionInterval(std::nullopt, Version("2.0"), false, false)),
       {"1.2", "1.1", "1.0"}},
      // An empty release names no version: it is skipped, not asked for.
      {"an empty release is skipped by an interval open below",
       listing("", "", {"1.0", "3.0"}),
       in(VersionInterval(std::nullopt, Version("2.0"), false, false)),
       {"1.0"}},
      {"an empty release is skipped by the unbounded interval",
       listing("2.0", "", {"1.0"}),
       in(VersionInterval::zero()),
       {"1.0"}},
      // Texts that differ but order equal all stay; the one listed later comes first.
      {"equal in the order, later listed first",
       listing("", "", {"1.0", "1.0.0"}),
       marker(Latest::Integration),
       {"1.0.0", "1.0"}},
      {"equal in the order, later listed first",
       listing("", "", {"1.0.0", "1.0"}),
       marker(Latest::Integration),
       {"1.0", "1.0.0"}},
      {"the first of equal texts is kept",
       listing("", "", {"1.0", "1.0.0", "1.0"}),
       marker(Latest::Integration),
       {"1.0.0", "1.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + " / " + c.question.name() + " / " + c.listing.toString());
    // Reading to the end makes a surplus candidate fail the row as well as a missing or misplaced
    // one.
    EXPECT_EQ(texts(c.question.ask(c.listing)), c.expected);
  }
}

TEST(Versions, AnIntervalOpenBelowContainsTheEmptyVersionYetNeverOffersIt) {
  const VersionInterval below(std::nullopt, Version("2.0"), false, false);
  // These two checks give the last one its meaning: the empty version does lie inside, so the
  // interval test alone would not keep an unnamed release out.
  ASSERT_TRUE(below.contains(Version("")));
  ASSERT_TRUE(VersionInterval::zero().contains(Version("")));
  Versions::Candidates c = listing("", "", {}).candidatesInInterval(below);
  EXPECT_EQ(c.next(), std::nullopt);
}

TEST(Versions, LatestIsTheFirstCandidate) {
  struct Case {
    Versions listing;
    Latest kind;
    std::optional<std::string> expected;
  };
  // The named version need not be the highest, nor even be listed: release 0.5 wins over an
  // available 9.0. A version that does not qualify is passed over both as a named and as an
  // available one, so 0.5-M1 gives way to 0.4, and a listing with just a snapshot has no release.
  const std::vector<Case> cases = {
      // A named latest or release wins whatever the available versions hold.
      {listing("1.0", "0.5", {"9.0"}), Latest::Integration, "1.0"},
      {listing("1.0", "0.5", {"9.0"}), Latest::Release, "0.5"},
      {listing("1.0-SNAPSHOT", "", {"9.0", "1.0-SNAPSHOT"}), Latest::Release, "9.0"},
      {listing("", "0.5-M1", {"0.4", "0.5-M1"}), Latest::Stable, "0.4"},
      {listing("", "", {}), Latest::Integration, std::nullopt},
      {listing("", "", {}), Latest::Release, std::nullopt},
      {listing("", "", {}), Latest::Stable, std::nullopt},
      {listing("", "", {"1.0-SNAPSHOT"}), Latest::Release, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind.asString() + " / " + c.listing.toString());
    const std::optional<Version> got = c.listing.latest(c.kind);
    // A mismatch has to end the test here, because the check below dereferences the expected text
    // whenever a version was found.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->repr(), *c.expected);
    }
  }
}

TEST(Versions, NamedCandidatesComeBeforeAnySort) {
  const Versions v = listing("2.0-SNAPSHOT", "1.9", {"1.0", "1.9", "2.0-SNAPSHOT", "1.10"});
  Versions::Candidates integration = v.latestIntegrationCandidates();
  // Creating the sequence sorts nothing, and neither does reading the two named versions. The
  // third read is the first to need the rest, so the flag turns true with 1.10.
  EXPECT_FALSE(integration.restComputed());
  EXPECT_EQ(integration.next(), Version("2.0-SNAPSHOT"));
  EXPECT_EQ(integration.next(), Version("1.9"));
  EXPECT_FALSE(integration.restComputed());
  EXPECT_EQ(integration.next(), Version("1.10"));
  EXPECT_TRUE(integration.restComputed());
  EXPECT_EQ(integration.next(), Version("1.0"));
  EXPECT_EQ(integration.next(), std::nullopt);
  // Asking again after the end is allowed and keeps giving nothing.
  EXPECT_EQ(integration.next(), std::nullopt);

  // The release 1.9 lies between 1.0 and 2.0, so the interval can offer it without sorting either.
  Versions::Candidates interval = v.candidatesInInterval(closed("1.0", "2.0"));
  EXPECT_EQ(interval.next(), Version("1.9"));
  EXPECT_FALSE(interval.restComputed());

  // With nothing named, the first read sorts.
  Versions::Candidates unnamed = listing("", "", {"1.0"}).latestReleaseCandidates();
  EXPECT_FALSE(unnamed.restComputed());
  EXPECT_EQ(unnamed.next(), Version("1.0"));
  EXPECT_TRUE(unnamed.restComputed());
}

TEST(Versions, IterationContinuesWhereReadingStopped) {
  Versions::Candidates c =
      listing("3.0", "2.0", {"1.0", "2.0", "3.0"}).candidates(Latest::Integration);
  EXPECT_EQ(c.next(), Version("3.0"));
  // next() and iteration share one position: 3.0 has been read, so the loop starts at 2.0.
  EXPECT_EQ(texts(std::move(c)), (Texts{"2.0", "1.0"}));

  // The sequence keeps its listing alive.
  Versions::Candidates orphan = listing("", "", {"1.0", "2.0"}).latestStableCandidates();
  const std::vector<Version> all(orphan.begin(), orphan.end());
  EXPECT_EQ(all, (std::vector<Version>{Version("2.0"), Version("1.0")}));
  // The vector above used up the sequence. Iterating does not start over, so begin() now equals
  // end().
  EXPECT_EQ(orphan.begin(), orphan.end());
}

// A version is unstable if it contains a letter or a piece longer than five units. Dots and
// hyphens end a piece, so 1.0-12345 passes although the whole text is longer, while 1.0-123456
// fails on its last piece. Empty texts and empty pieces break neither rule.
TEST(Versions, IsStable) {
  struct Case {
    std::string text;
    bool stable;
  };
  const std::vector<Case> cases = {
      {"1.2.3", true},
      {"1.0-RC1", false},
      {"2.0-M1", false},
      {"1.0-SNAPSHOT", false},
      {"2.0.123456", false},
      {"12345", true},
      {"123456", false},
      {"1.0_2", true},
      {"", true},
      {"1.0-12345", true},
      {"1.0-123456", false},
      {"1..2", true},
      {"1.0-snapshot", false},
      {"SNAPSHOT", false},
      {"1.0+5", true},
      // Letters of other scripts and categories count; digits of other scripts do not.
      {"1.0-\xce\xb1", false},      // Greek small alpha (Ll)
      {"1.0-\xe4\xb8\x80", false},  // CJK ideograph (Lo)
      {"1.0-\xca\xb0", false},      // modifier letter small h (Lm)
      {"1.\xd9\xa1", true},         // Arabic-Indic digit one (Nd)
      // Pieces count UTF-16 units: five two-byte digits are one piece of five.
      {"\xd9\xa1\xd9\xa1\xd9\xa1\xd9\xa1\xd9\xa1", true},
      {"\xd9\xa1\xd9\xa1\xd9\xa1\xd9\xa1\xd9\xa1\xd9\xa1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Versions::isStable(Version(c.text)), c.stable);
  }
}

TEST(Versions, PrintedForm) {
  EXPECT_EQ(listing("2.0-SNAPSHOT", "1.9", {"1.0", "1.9"}).toString(),
            "Versions(Version(2.0-SNAPSHOT), Version(1.9), List(Version(1.0), Version(1.9)), "
            "None)");
  EXPECT_EQ(listing("", "", {}, DateTime(2024, 1, 31, 0, 0, 0)).toString(),
            "Versions(Version(), Version(), List(), Some(DateTime(2024, 1, 31, 0, 0, 0)))");
}

TEST(Versions, EqualityAndHashCoverEveryField) {
  const Versions base = listing("2.0", "1.9", {"1.0", "1.9"});
  EXPECT_EQ(base, listing("2.0", "1.9", {"1.0", "1.9"}));
  EXPECT_EQ(base.hashCode(), listing("2.0", "1.9", {"1.0", "1.9"}).hashCode());
  // Each entry differs from the base in one field. The available versions count with their order,
  // their repeats and their exact text, so 1.9.0 is not 1.9 here, even though such texts tie in
  // the sort.
  const std::vector<Versions> others = {
      listing("2.1", "1.9", {"1.0", "1.9"}),
      listing("2.0", "1.8", {"1.0", "1.9"}),
      listing("2.0", "1.9", {"1.9", "1.0"}),
      listing("2.0", "1.9", {"1.0", "1.9", "1.9"}),
      listing("2.0", "1.9", {"1.0", "1.9.0"}),
      listing("2.0", "1.9", {"1.0", "1.9"}, DateTime(2024, 1, 1, 0, 0, 0)),
  };
  for (const auto& o : others) {
    SCOPED_TRACE(o.toString());
    EXPECT_NE(base, o);
    EXPECT_NE(base.hashCode(), o.hashCode());
  }

  namespace m3 = platform::murmur3;
  const DateTime t(2024, 1, 31, 0, 0, 0);
  const Versions dated = listing("2.0", "1.9", {"1.0"}, t);
  // Rebuilds the hash by hand: latest, release, the available versions as a sequence, then the
  // time stamp as a present optional value. Adding the fields in another order would give another
  // result.
  EXPECT_EQ(dated.hashCode(), platform::RecordHash("Versions")
                                  .add(Version("2.0").hashCode())
                                  .add(Version("1.9").hashCode())
                                  .add(m3::seqHash(std::vector<Version>{Version("1.0")},
                                                   [](const Version& v) { return v.hashCode(); }))
                                  .add(m3::someHash(t.hashCode()))
                                  .result());
}

TEST(Versions, CopiesShareTheAvailableVersions) {
  const Versions a = listing("2.0", "1.9", {"1.0", "1.9"});
  // The copy is what is being tested; with a reference the addresses below would match trivially.
  const Versions b = a;  // NOLINT(performance-unnecessary-copy-initialization)
  // Both copies refer to one list, so a change made to it in place through one would show in the
  // other.
  EXPECT_EQ(&a.available0(), &b.available0());
  Versions::Candidates c = a.latestIntegrationCandidates();
  EXPECT_EQ(texts(std::move(c)), (Texts{"2.0", "1.9", "1.0"}));
}

TEST(Versions, DateTimeIsTheListingsTimeStamp) {
  // The initialisation and comparison use both names for the time stamp, and the arguments run
  // from year down to second.
  const Versions::DateTime t = DateTime::apply(2024, 1, 31, 0, 0, 0);
  EXPECT_EQ(t, DateTime(2024, 1, 31, 0, 0, 0));
  EXPECT_EQ(t.year(), 2024);
  EXPECT_EQ(t.month(), 1);
  EXPECT_EQ(t.day(), 31);
  EXPECT_EQ(t.hour(), 0);
  EXPECT_EQ(t.minute(), 0);
  EXPECT_EQ(t.second(), 0);
}

}  // namespace
}  // namespace darezeva::core
