/*
 * Checks that the project description record and its nested developer, licence and source-control
 * records behave as plain values. One fully filled sample feeds the printing, equality and sharing
 * tests, while smaller records built in place cover absent and empty fields. Equality, hash and
 * printed form are each tested field by field, because a field left out of one of them would
 * otherwise go unseen. The expected hashes are rebuilt from the platform's hashing helpers in
 * field order, so reordering the fields changes them.
 */
#include "darezeva/core/info.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/hashing.h"

namespace darezeva::core {
namespace {

using Developer = Info::Developer;
using License = Info::License;
using Scm = Info::Scm;

// Each call builds a new value, which lets the equality test compare two separately made records.
// The licences have different optional fields absent, and the last source-control field is absent
// too, so both printed forms of an optional occur.
Info sample() {
  return Info(
      "A library", "https://example.org", {Developer("jd", "Jane Doe", "https://example.org/jd")},
      DateTime(2024, 1, 31, 23, 59, 59),
      Scm("https://example.org/src", "scm:git:https://example.org/src.git", std::nullopt),
      {License("Apache-2.0", "https://www.apache.org/licenses/LICENSE-2.0", "repo", std::nullopt),
       License("MIT", std::nullopt, std::nullopt, "dual")});
}

// Optional fields print as Some(...) or None, while plain texts print as they are. An empty plain
// text therefore leaves nothing between its separators, as in "Developer(jd, Jane Doe, )".
TEST(Info, PrintedForms) {
  struct Case {
    std::string printed;
    std::string expected;
  };
  // The strings are produced while this table is built, so the loop below only compares them.
  const std::vector<Case> cases = {
      {License("Apache-2.0", std::nullopt, std::nullopt, std::nullopt).toString(),
       "License(Apache-2.0, None, None, None)"},
      {License("MIT", "https://mit", "repo", "c").toString(),
       "License(MIT, Some(https://mit), Some(repo), Some(c))"},
      {Developer("jd", "Jane Doe", "").toString(), "Developer(jd, Jane Doe, )"},
      {Scm(std::nullopt, std::nullopt, std::nullopt).toString(), "Scm(None, None, None)"},
      {Info::empty().toString(), "Info(, , List(), None, None, List())"},
      {sample().toString(),
       "Info(A library, https://example.org, List(Developer(jd, Jane Doe, "
       "https://example.org/jd)), Some(DateTime(2024, 1, 31, 23, 59, 59)), "
       "Some(Scm(Some(https://example.org/src), Some(scm:git:https://example.org/src.git), "
       "None)), List(License(Apache-2.0, Some(https://www.apache.org/licenses/LICENSE-2.0), "
       "Some(repo), None), License(MIT, None, None, Some(dual))))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.printed, c.expected);
  }
}

// The factory takes licences as name and address pairs in third place, while the constructor takes
// full licence records at the end. Both routes have to give equal values.
TEST(Info, LicencePairsFactoryPutsTheLicencesLast) {
  const Info info = Info::apply("d", "h", {{"MIT", "https://mit"}, {"Proprietary", std::nullopt}},
                                {Developer("i", "n", "u")}, std::nullopt, std::nullopt);
  // An assertion rather than an expectation, since the next lines index the list and must not run
  // on a shorter one.
  ASSERT_EQ(info.licenseInfo().size(), 2u);
  EXPECT_EQ(info.licenseInfo()[0], License("MIT", "https://mit", std::nullopt, std::nullopt));
  EXPECT_EQ(info.licenseInfo()[1],
            License("Proprietary", std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(info, Info("d", "h", {Developer("i", "n", "u")}, std::nullopt, std::nullopt,
                       {License("MIT", "https://mit", std::nullopt, std::nullopt),
                        License("Proprietary", std::nullopt, std::nullopt, std::nullopt)}));
  EXPECT_EQ(info.toString(),
            "Info(d, h, List(Developer(i, n, u)), None, None, List(License(MIT, "
            "Some(https://mit), None, None), License(Proprietary, None, None, None)))");
  // The empty vector is spelled with its type, which fixes the third argument as licence pairs.
  // With every part empty the result equals the shared empty value.
  EXPECT_EQ(Info::apply("", "", std::vector<Info::NameAndUrl>{}, {}, std::nullopt, std::nullopt),
            Info::empty());
}

// Each variant below differs from the sample in one field only, so a comparison that skips that
// field makes exactly its variant fail.
TEST(Info, EqualityComparesEveryFieldAndTheLicenceOrder) {
  const Info base = sample();
  EXPECT_EQ(base, sample());
  EXPECT_EQ(base.hashCode(), sample().hashCode());
  const auto licences = base.licenseInfo();
  // Source control is varied twice, once as a present record with all fields absent and once as
  // absent altogether, since the two must not be equal. The last variant holds the same licences
  // swapped.
  const std::vector<Info> others = {
      Info("B library", base.homePage(), base.developers(), base.publication(), base.scm(),
           licences),
      Info(base.description(), "", base.developers(), base.publication(), base.scm(), licences),
      Info(base.description(), base.homePage(), {}, base.publication(), base.scm(), licences),
      Info(base.description(), base.homePage(), base.developers(), std::nullopt, base.scm(),
           licences),
      Info(base.description(), base.homePage(), base.developers(), base.publication(),
           Scm(std::nullopt, std::nullopt, std::nullopt), licences),
      Info(base.description(), base.homePage(), base.developers(), base.publication(), std::nullopt,
           licences),
      Info(base.description(), base.homePage(), base.developers(), base.publication(), base.scm(),
           {licences[1], licences[0]}),
  };
  for (const auto& o : others) {
    SCOPED_TRACE(o.toString());
    EXPECT_NE(base, o);
    // Unequal values may in general share a hash. This holds for these fixed inputs and shows that
    // the hash takes in each changed field.
    EXPECT_NE(base.hashCode(), o.hashCode());
  }
}

// Each line changes a single field, so the field that is not compared can be read off the failing
// line.
TEST(Info, NestedRecordsCompareEveryField) {
  EXPECT_NE(Developer("a", "b", "c"), Developer("x", "b", "c"));
  EXPECT_NE(Developer("a", "b", "c"), Developer("a", "x", "c"));
  EXPECT_NE(Developer("a", "b", "c"), Developer("a", "b", "x"));
  const License l("n", "u", "d", "c");
  // The third variant has an empty text where the original has "d", and the second and fourth have
  // an absent one, so both kinds of change are covered.
  for (const auto& o : {License("x", "u", "d", "c"), License("n", std::nullopt, "d", "c"),
                        License("n", "u", "", "c"), License("n", "u", "d", std::nullopt)}) {
    SCOPED_TRACE(o.toString());
    EXPECT_NE(l, o);
    EXPECT_NE(l.hashCode(), o.hashCode());
  }
  // An absent text and an empty one differ.
  EXPECT_NE(Scm("", std::nullopt, std::nullopt), Scm(std::nullopt, std::nullopt, std::nullopt));
}

// The recipe starts from the record's name and adds the fields in declaration order: plain texts
// through addText, optionals as the hash of Some or the fixed hash of None.
TEST(Info, HashesAreTheRecordRecipe) {
  namespace m3 = platform::murmur3;
  const Scm none(std::nullopt, std::nullopt, std::nullopt);
  const std::int32_t noneHash = platform::noneHash();
  EXPECT_EQ(none.hashCode(),
            platform::RecordHash("Scm").add(noneHash).add(noneHash).add(noneHash).result());
  // A second read, and a read from an equal record, must give the first value again, whether or
  // not the hash is kept after it is computed.
  EXPECT_EQ(none.hashCode(), none.hashCode());
  EXPECT_EQ(none.hashCode(), Scm(std::nullopt, std::nullopt, std::nullopt).hashCode());

  EXPECT_EQ(License("MIT", "u", std::nullopt, std::nullopt).hashCode(),
            platform::RecordHash("License")
                .addText("MIT")
                .add(m3::someHash(platform::textHash("u")))
                .add(noneHash)
                .add(noneHash)
                .result());
  EXPECT_EQ(Developer("i", "n", "u").hashCode(),
            platform::RecordHash("Developer").addText("i").addText("n").addText("u").result());

  const std::vector<Developer> developers = {Developer("i", "n", "u")};
  const DateTime t(2024, 1, 1, 0, 0, 0);
  // The source-control record has only absent fields but is itself present, so it enters as Some
  // of its own hash and not as noneHash. The empty licence list still contributes the hash of an
  // empty sequence.
  EXPECT_EQ(
      Info("d", "h", developers, t, none, {}).hashCode(),
      platform::RecordHash("Info")
          .addText("d")
          .addText("h")
          .add(m3::seqHash(developers, [](const Developer& d) { return d.hashCode(); }))
          .add(m3::someHash(t.hashCode()))
          .add(m3::someHash(none.hashCode()))
          .add(m3::seqHash(std::vector<License>{}, [](const License& l) { return l.hashCode(); }))
          .result());
}

// Addresses are compared, not contents: a copy has to refer to the same lists instead of
// duplicating them, and the empty value has to be one object returned by reference.
TEST(Info, CopiesShareTheirLists) {
  const Info a = sample();
  const Info b = a;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(&a.developers(), &b.developers());
  EXPECT_EQ(&a.licenseInfo(), &b.licenseInfo());
  EXPECT_EQ(&Info::empty(), &Info::empty());
}

}  // namespace
}  // namespace darezeva::core
