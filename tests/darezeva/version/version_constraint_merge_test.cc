/*
 * Checks how several version constraints merge into one, or into none when they conflict. One
 * table of worked merges drives three tests: eagerly parsed constraints, lazy ones, and the
 * reconciliation strategies, which must all give the same outcome. Further tests cover what the
 * table cannot show: independence from input order, merging copies of one constraint, which
 * instance comes back, and when lazy inputs get parsed. Expected intervals are built by a separate
 * literal reader, so a parser error cannot hide in both the result and the expectation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/version/constraint_reconciliation.h"
#include "darezeva/version/version_constraint.h"
#include "darezeva/version/version_parse.h"
#include "interval_text.h"
#include "tests/support/expect_error.h"

namespace darezeva::version {
namespace {

using test_support::iv;

// One merge and its expected parts. When merges is false the fields after it are not looked at and
// stay empty.
struct MergeCase {
  std::vector<std::string> inputs;
  bool merges;
  std::string text;
  std::string interval;   // bracket text, "E" for the empty constraint's interval
  std::string preferred;  // empty: none
  // The marker expected in the result, if one survives the merge.
  std::optional<Latest> latest;
};

// Intervals are intersected first, then versions are judged against the result. For "[1.0,2.0)",
// "[1.5,3.0)", "1.7" and "1.2" the interval is [1.5,2.0); 1.7 lies inside and is kept, 1.2 lies
// below and is dropped, giving "[1.5,2.0)&1.7". A version above the interval, or equal to an
// excluded upper bound, makes the whole merge fail: "[1.0,2.0)" with "2.0" gives none.
const std::vector<MergeCase>& mergeCases() {
  // Touching intervals merge only if both include the shared point: "[1.0,2.0]" and "[2.0,3.0]"
  // give "[2.0,2.0]", but "[1.0,2.0)" and "[2.0,3.0]" give none. Of several markers the highest in
  // their order stays, so stable and release give release. In the text "&" follows an interval and
  // ";" separates a version from a marker. The empty constraint merges with "(,)" or a marker but
  // conflicts with "1.0" and "[1.0,2.0)".
  static const std::vector<MergeCase> kCases = {
      {{}, true, "", "E", "", std::nullopt},
      {{"1.0"}, true, "1.0", "(,)", "1.0", std::nullopt},
      {{"[2.0,1.0]"}, false, "", "", "", std::nullopt},
      {{"[,2.0)"}, false, "", "", "", std::nullopt},
      {{"1.0", "2.0"}, true, "2.0", "(,)", "2.0", std::nullopt},
      {{"2.0", "1.0"}, true, "2.0", "(,)", "2.0", std::nullopt},
      {{"1.0", "1.0.0"}, true, "1.0", "(,)", "1.0", std::nullopt},
      {{"1.0.0", "1.0"}, true, "1.0.0", "(,)", "1.0.0", std::nullopt},
      {{"1.0-SNAPSHOT", "1.0"}, true, "1.0", "(,)", "1.0", std::nullopt},
      {{"[1.0,2.0)", "1.5"}, true, "[1.0,2.0)&1.5", "[1.0,2.0)", "1.5", std::nullopt},
      {{"[1.0,2.0)", "1.0"}, true, "[1.0,2.0)&1.0", "[1.0,2.0)", "1.0", std::nullopt},
      {{"(1.0,2.0)", "1.0"}, true, "(1.0,2.0)", "(1.0,2.0)", "", std::nullopt},
      {{"[1.0,2.0)", "0.5"}, true, "[1.0,2.0)", "[1.0,2.0)", "", std::nullopt},
      {{"[1.0,2.0)", "2.0"}, false, "", "", "", std::nullopt},
      {{"[1.0,2.0)", "2.5"}, false, "", "", "", std::nullopt},
      {{"[1.0,2.0]", "2.0"}, true, "[1.0,2.0]&2.0", "[1.0,2.0]", "2.0", std::nullopt},
      {{"(,2.0]", "3.0"}, false, "", "", "", std::nullopt},
      {{"[1.0,2.0)", "[1.5,3.0)", "1.7", "1.2"},
       true,
       "[1.5,2.0)&1.7",
       "[1.5,2.0)",
       "1.7",
       std::nullopt},
      {{"[1.0,2.0]", "[2.0,3.0]"}, true, "[2.0,2.0]", "[2.0,2.0]", "", std::nullopt},
      {{"[1.0,2.0)", "[2.0,3.0]"}, false, "", "", "", std::nullopt},
      {{"(,1.0]", "[1.0,)"}, true, "[1.0,1.0]", "[1.0,1.0]", "", std::nullopt},
      {{"[1.0,2.0]", "[1.0.0,2.0.0)"}, true, "[1.0,2.0)", "[1.0,2.0)", "", std::nullopt},
      {{"[,2.0)", "1.0"}, true, "(,2.0)&1.0", "(,2.0)", "1.0", std::nullopt},
      {{"latest.stable", "latest.release"}, true, "latest.release", "(,)", "", Latest::Release},
      {{"latest.release", "latest.integration"},
       true,
       "latest.integration",
       "(,)",
       "",
       Latest::Integration},
      {{"latest.integration", "latest.stable", "1.0"},
       true,
       "1.0;latest.integration",
       "(,)",
       "1.0",
       Latest::Integration},
      {{"1.0", "latest.release"}, true, "1.0;latest.release", "(,)", "1.0", Latest::Release},
      {{"[1.0,2.0)", "latest.release"},
       true,
       "[1.0,2.0)&latest.release",
       "[1.0,2.0)",
       "",
       Latest::Release},
      {{"[1.0,2.0)", "1.5", "latest.stable"},
       true,
       "[1.0,2.0)&1.5;latest.stable",
       "[1.0,2.0)",
       "1.5",
       Latest::Stable},
      {{"(,)", "(,)"}, true, "(,)", "(,)", "", std::nullopt},
      {{"", ""}, true, "", "E", "", std::nullopt},
      {{"(,)", ""}, true, "", "E", "", std::nullopt},
      {{"", "latest.release"}, true, "(,)&latest.release", "E", "", Latest::Release},
      {{"", "1.0"}, false, "", "", "", std::nullopt},
      {{"", "[1.0,2.0)"}, false, "", "", "", std::nullopt},
      // Equal candidates in the order: the first in sequence order wins.
      {{"[1.0,2.0)", "1.5.0", "1.5"}, true, "[1.0,2.0)&1.5.0", "[1.0,2.0)", "1.5.0", std::nullopt},
      // An included lower bound keeps a candidate equal to it in the order.
      {{"[1.0,2.0)", "1.0.0"}, true, "[1.0,2.0)&1.0.0", "[1.0,2.0)", "1.0.0", std::nullopt},
  };
  return kCases;
}

// Quotes each input so that an empty text still shows in the trace.
std::string describe(const std::vector<std::string>& inputs) {
  std::string out = "merge of";
  for (const auto& s : inputs) out += " \"" + s + "\"";
  return out;
}

// Compares a merge with its table row. A failed ASSERT leaves only this function, so the caller's
// loop goes on with the next row.
void expectMerged(const MergeCase& c, const std::optional<VersionConstraint>& merged) {
  if (!c.merges) {
    EXPECT_EQ(merged, std::nullopt);
    return;
  }
  ASSERT_TRUE(merged.has_value());
  // The text is compared exactly, because versions such as 1.0 and 1.0.0 are equal in the order
  // and the row says whose spelling must survive.
  EXPECT_EQ(merged->asString(), c.text);
  EXPECT_EQ(merged->interval(), iv(c.interval));
  // An empty string in the row means that no preferred version is expected, so a row cannot ask
  // for the version with the empty text.
  EXPECT_EQ(merged->preferred(),
            c.preferred.empty() ? std::nullopt : std::optional<Version>(Version(c.preferred)));
  EXPECT_EQ(merged->latest(), c.latest);
}

TEST(VersionConstraintMerge, WorkedMergesOfEagerConstraints) {
  for (const MergeCase& c : mergeCases()) {
    SCOPED_TRACE(describe(c.inputs));
    std::vector<VersionConstraint> inputs;
    // Each text is fully parsed before the merge; the next test runs the same rows with parsing
    // left to the merge.
    for (const auto& text : c.inputs) inputs.push_back(VersionParse::eagerVersionConstraint(text));
    expectMerged(c, VersionConstraint::merge(inputs));
  }
}

TEST(VersionConstraintMerge, WorkedMergesOfLazyConstraints) {
  for (const MergeCase& c : mergeCases()) {
    SCOPED_TRACE(describe(c.inputs));
    std::vector<VersionConstraint> inputs;
    // The lazy constraint is stored as a plain VersionConstraint, so the merge receives the same
    // type as in the eager test.
    for (const auto& text : c.inputs) inputs.push_back(VersionConstraint::Lazy(text));
    expectMerged(c, VersionConstraint::merge(inputs));
  }
}

// The order has cycles on a few texts; the preferred version of a merge must not depend
// on the order the constraints come in.
TEST(VersionConstraintMerge, CycleProneCandidatesGiveOnePreferredVersionInEveryOrder) {
  struct Case {
    std::vector<std::string> inputs;
    std::string preferred;
  };
  const std::vector<Case> cases = {
      {{"1.0-M1", "1.0-M1-final", "1.0-M1-0-SNAPSHOT"}, "1.0-M1"},
      {{"1-0", "1-final-final-1", "1-final-0-M1"}, "1-final-final-1"},
      {{"[1.0-M1-final,)", "1.0-M1", "1.0-M1-final", "1.0-M1-0-SNAPSHOT"}, "1.0-M1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> order = c.inputs;
    // next_permutation reaches every order only when it starts from the sorted one. Three inputs
    // give 6 orders and four give 24; the loop ends when the sequence wraps back to the sorted
    // start.
    std::ranges::sort(order);
    do {
      SCOPED_TRACE(describe(order));
      std::vector<VersionConstraint> inputs;
      for (const auto& text : order) inputs.push_back(VersionConstraint::Lazy(text));
      const auto merged = VersionConstraint::merge(inputs);
      ASSERT_TRUE(merged.has_value());
      ASSERT_TRUE(merged->preferred().has_value());
      // Compares the texts and not the versions, since distinct texts can be equal in the order
      // and a changed winner would then go unnoticed.
      EXPECT_EQ(merged->preferred()->repr(), c.preferred);
    } while (std::ranges::next_permutation(order).found);
  }
}

// Handles of one constraint, two or more, merge as as many constraints parsed apart from
// the same text do, in every part and whether asked once or again; a different constraint
// among them, wherever it stands, takes part in the merge.
TEST(VersionConstraintMerge, CopiesOfOneConstraintMergeAsConstraintsParsedApart) {
  // Covers each form a constraint takes, alone and combined. Two texts carry a version that their
  // own interval excludes from below, 0.5 with "[1.0,2.0)" and 1.0 with "(1.0,2.0)". The last two
  // merge to none even when they stand alone, as the table above shows.
  const std::vector<std::string> texts = {"1.0",
                                          "1.0.0",
                                          "[1.0,2.0)",
                                          "[1.0,2.0)&1.5",
                                          "[1.0,2.0)&0.5",
                                          "(1.0,2.0)&1.0",
                                          "[1.0,2.0]&2.0",
                                          "(,1.0]",
                                          "[1.0,)",
                                          "latest.release",
                                          "1.0;latest.stable",
                                          "[1.0,2.0)&1.5;latest.integration",
                                          "",
                                          "(,)",
                                          "[2.0,1.0]",
                                          "[,2.0)"};
  // Turns a failed merge into the word "none", so results with and without a value can be compared
  // as strings.
  const auto printed = [](const std::optional<VersionConstraint>& merged) {
    return merged ? merged->toString() : std::string("none");
  };
  for (const std::string& text : texts) {
    for (const bool lazy : {false, true}) {
      for (const std::size_t copies : {2U, 3U, 5U}) {
        SCOPED_TRACE("\"" + text + "\" x" + std::to_string(copies) + (lazy ? " lazy" : " eager"));
        // Each call parses the text into a separate constraint, which is what sets the reference
        // list apart from the copies of one.
        const auto make = [&]() -> VersionConstraint {
          if (lazy) return VersionConstraint::Lazy(text);
          return VersionParse::eagerVersionConstraint(text);
        };
        const VersionConstraint one = make();
        std::vector<VersionConstraint> apart;
        for (std::size_t i = 0; i < copies; ++i) apart.push_back(make());
        // The reference result: the same number of constraints, none of them a copy of another.
        const std::string expected = printed(VersionConstraint::merge(apart));
        const std::vector<VersionConstraint> same(copies, one);
        EXPECT_EQ(printed(VersionConstraint::merge(same)), expected);
        // Repeated on purpose, because the first merge may have left derived values in the shared
        // constraint and the answer must stay the same.
        EXPECT_EQ(printed(VersionConstraint::merge(same)), expected);
        // Always two handles, even when the reference used three or five, so the number of copies
        // must not change the result.
        EXPECT_EQ(printed(VersionConstraint::merge({one, one})), expected);
      }
    }
  }
  const VersionConstraint::Lazy low("1.0");
  const VersionConstraint::Lazy high("2.0");
  // The pair is merged before the third constraint joins. A later merge that answered for the pair
  // alone would give "1.0" and fail in the loop below.
  ASSERT_EQ(VersionConstraint::merge({low, low})->asString(), "1.0");
  for (const std::vector<VersionConstraint>& inputs :
       {std::vector<VersionConstraint>{low, low, high}, {low, high, low}, {high, low, low}}) {
    // The higher version wins whether it stands last, in the middle or first among the copies.
    EXPECT_EQ(VersionConstraint::merge(inputs)->asString(), "2.0");
  }
  const VersionConstraint::Lazy below("[1.0,2.0)");
  const VersionConstraint::Lazy above("[3.0,4.0)");
  ASSERT_EQ(VersionConstraint::merge({below, below})->asString(), "[1.0,2.0)");
  // The two intervals have no version in common, so the odd one out must turn the result into
  // none, at the end or between the copies.
  EXPECT_EQ(VersionConstraint::merge({below, below, above}), std::nullopt);
  EXPECT_EQ(VersionConstraint::merge({below, above, below}), std::nullopt);
}

TEST(VersionConstraintMerge, SpecialResults) {
  // Merging nothing returns the shared empty constraint itself, not just an equal one.
  EXPECT_TRUE(VersionConstraint::merge({})->isSameInstance(VersionConstraint::empty()));
  // One valid constraint comes back itself, still lazy.
  const VersionConstraint::Lazy one("1.0");
  const auto merged = VersionConstraint::merge({one});
  ASSERT_TRUE(merged.has_value());
  // Being the same instance, the result keeps the original text and its lazy form, whereas a merge
  // of two or more generates a new text.
  EXPECT_TRUE(merged->isSameInstance(one));
  EXPECT_TRUE(merged->isLazy());
  // Two empty texts merge into a constraint equal to the empty one.
  EXPECT_EQ(*VersionConstraint::merge({VersionConstraint::Lazy(""), VersionConstraint::Lazy("")}),
            VersionConstraint::empty());
  // Merging two or more parses every lazy constraint, even when intervals clash.
  const VersionConstraint::Lazy a("[1.0,2.0)");
  const VersionConstraint::Lazy b("[3.0,4.0)");
  const VersionConstraint::Lazy c("1.0");
  // The first two intervals already conflict, so a merge that stopped there would leave c unparsed
  // and fail the checks below.
  EXPECT_EQ(VersionConstraint::merge({a, b, c}), std::nullopt);
  // The merge was given copies of a, b and c, so asking the originals also shows that copies share
  // their parsed state.
  EXPECT_TRUE(a.isParsed());
  EXPECT_TRUE(b.isParsed());
  EXPECT_TRUE(c.isParsed());
  // The merged text is generated, the interval keeps the earlier constraint's bound text.
  const auto kept = VersionConstraint::merge(
      {VersionConstraint::Lazy("[1.0.0,3)"), VersionConstraint::Lazy("[1.0,2.0]")});
  ASSERT_TRUE(kept.has_value());
  // The lower bounds 1.0.0 and 1.0 are equal in the order, so the earlier spelling stays. Of the
  // upper bounds, 2.0 is below 3 and brings its including bracket along.
  EXPECT_EQ(kept->asString(), "[1.0.0,2.0]");
  EXPECT_FALSE(kept->isLazy());
}

// The three strategies are held to identical results, both against the table and against a direct
// merge of the same inputs. A strategy given rules of its own would have to leave this test.
TEST(ConstraintReconciliation, EveryStrategyIsTheMerge) {
  const std::vector<const ConstraintReconciliation*> strategies = {
      &ConstraintReconciliation::Default, &ConstraintReconciliation::SemVer,
      &ConstraintReconciliation::Strict};
  for (const MergeCase& c : mergeCases()) {
    SCOPED_TRACE(describe(c.inputs));
    std::vector<VersionConstraint> inputs;
    for (const auto& text : c.inputs) inputs.push_back(VersionConstraint::Lazy(text));
    const auto merged = VersionConstraint::merge(inputs);
    for (const ConstraintReconciliation* s : strategies) {
      SCOPED_TRACE(s->toString());
      const auto reconciled = s->reconcile(inputs);
      expectMerged(c, reconciled);
      EXPECT_EQ(reconciled, merged);
    }
  }
}

TEST(ConstraintReconciliation, IdentityPrintedFormAndHash) {
  struct Case {
    // A reference and not a copy, because the equality check below compares addresses of the
    // strategies themselves.
    const ConstraintReconciliation& strategy;
    std::string printed;
    std::int32_t hash;
  };
  const std::vector<Case> cases = {
      {ConstraintReconciliation::Default, "Default", -1085510111},
      {ConstraintReconciliation::SemVer, "SemVer", -1822139032},
      {ConstraintReconciliation::Strict, "Strict", -1808119063},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(c.strategy.toString(), c.printed);
    EXPECT_EQ(c.strategy.productPrefix(), c.printed);
    EXPECT_EQ(c.strategy.hashCode(), c.hash);
    EXPECT_EQ(c.strategy.productArity(), 0);
    // With an arity of zero even index 0 is out of range, and the message is the index.
    EXPECT_THROW_MESSAGE((void)c.strategy.productElement(0), std::out_of_range, "0");
    for (const Case& d : cases) {
      // Each strategy equals itself and neither of the other two, so equality has to agree with
      // identity over all nine pairs.
      EXPECT_EQ(c.strategy == d.strategy, &c.strategy == &d.strategy);
    }
  }
}

}  // namespace
}  // namespace darezeva::version
