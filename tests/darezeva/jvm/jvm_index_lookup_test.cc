/*
 * Checks how an index turns a JVM name, a version request and a platform into a sorted list of
 * entries or an error text. Most cases go through one shared sample index and are compared as a
 * single string, so successes and failures fit in the same table. The remaining tests cover what a
 * table over the short index cannot show: name prefixes in a full index, empty documents and the
 * fields of an entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/jvm/jvm_index.h"

namespace darezeva::jvm {
namespace {

using cache::ArchiveType;

// The document has no platform levels; they are supplied here, so lookups for anything but linux
// and amd64 fail. A document that cannot be read throws at once, before the missing value is used.
JvmIndex shortIndex(const std::string& document) {
  auto index = JvmIndex::shortIndexFromBytes(document, "linux", "amd64");
  if (!index) throw std::runtime_error(index.error().what());
  return *index;
}

// The version keys of a lookup, or its error text prefixed with "error: ".
std::string outcome(const JvmIndex& index, const std::string& name, const std::string& request,
                    const std::string& os = "linux", const std::string& architecture = "amd64") {
  const auto found = index.lookup(name, request, os, architecture);
  if (!found) return "error: " + found.error();
  std::string out;
  // The order of the result is kept, so a comparison also checks the sorting.
  for (const JvmIndexEntry& entry : *found) out += (out.empty() ? "" : " ") + entry.version();
  return out;
}

struct Case {
  std::string name;
  std::string request;
  std::string expected;
};

void check(const JvmIndex& index, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " @ " + c.request);
    EXPECT_EQ(outcome(index, c.name, c.request), c.expected);
  }
}

const JvmIndex& sampleIndex() {
  // In temurin 21.0.10 stands before 21.0.9, which is also their order as text, so a correct
  // result needs a comparison by number. The names "bad", "odd" and "hole" each hold a descriptor
  // that cannot be used.
  static const JvmIndex index = shortIndex(R"({
    "temurin": {"17.0.9": "tgz+https://e/t17.tgz", "21.0.2": "tgz+https://e/t21.tgz",
                "21.0.10": "tgz+https://e/t21-10.tgz", "21.0.9": "tgz+https://e/t21-9.tgz"},
    "exact": {"17": "zip+https://e/17.zip", "17.0.1": "zip+https://e/17.0.1.zip"},
    "old": {"1.8.0": "tgz+https://e/8.tgz", "1.8.392": "tgz+https://e/8b.tgz",
            "1.11": "tgz+https://e/11.tgz"},
    "empty": {},
    "bad": {"1": "tgz", "2": "zip+https://e/2.zip"},
    "odd": {"1": "rar+https://e/1.rar"},
    "hole": {"5": null, "6": "zip+https://e/6.zip"}
  })");
  return index;
}

TEST(JvmIndexLookup, Results) {
  // An exact key wins: "17" gives just 17 although 17.0.1 exists, while "17+" gives both. For old,
  // whose keys all start with "1.", "8" is taken as "1.8" and finds 1.8.0 and 1.8.392. The "bad"
  // and "hole" rows succeed because descriptors of versions that do not match are not examined.
  check(sampleIndex(), {
                           {"temurin", "[17,22)", "17.0.9 21.0.2 21.0.9 21.0.10"},
                           {"temurin", "latest.release", "17.0.9 21.0.2 21.0.9 21.0.10"},
                           {"temurin", "latest.stable", "17.0.9 21.0.2 21.0.9 21.0.10"},
                           {"temurin", "latest.integration", "17.0.9 21.0.2 21.0.9 21.0.10"},
                           {"temurin", "21", "21.0.2 21.0.9 21.0.10"},
                           {"temurin", "21+", "21.0.2 21.0.9 21.0.10"},
                           {"temurin", "21.0.2", "21.0.2"},
                           {"temurin", "[1,)", "17.0.9 21.0.2 21.0.9 21.0.10"},
                           {"exact", "17", "17"},
                           {"exact", "17+", "17 17.0.1"},
                           {"old", "8", "1.8.0 1.8.392"},
                           {"old", "1.8", "1.8.0 1.8.392"},
                           {"old", "1", "1.8.0 1.8.392 1.11"},
                           {"old", "1+", "1.8.0 1.8.392 1.11"},
                           {"old", "11", "1.11"},
                           {"bad", "2", "2"},
                           {"hole", "6", "6"},
                       });
}

TEST(JvmIndexLookup, ErrorTexts) {
  // The texts show the request after the "1." rewriting: "21" on the empty name becomes "1.21",
  // but "1" and "1.8" stay as they are. One unusable descriptor among the matches fails the whole
  // lookup, so "[1,3)" on bad is an error although version 2 is fine. An interval with reversed
  // bounds is invalid, not merely without a match.
  check(sampleIndex(),
        {
            {"temurin", "99", "error: No temurin version matching '99' found"},
            {"temurin", "[25,26)", "error: No temurin version matching '[25,26)' found"},
            {"temurin", "[2,1]", "error: Invalid version constraint '[2,1]'"},
            {"nope", "17", "error: JVM nope not found"},
            {"old", "latest.release", "error: No old version matching '1.latest.release' found"},
            {"empty", "21", "error: No empty version matching '1.21' found"},
            {"empty", "1.8", "error: No empty version matching '1.8' found"},
            {"empty", "1", "error: No empty version matching '1' found"},
            {"bad", "[1,3)", "error: Malformed url descriptor 'tgz'"},
            {"odd", "1", "error: Unrecognized archive type 'rar'"},
            {"hole", "[5,7)", "error: Missing url descriptor for hole 5"},
        });
  // The OS is checked before the architecture, so its error names the OS alone.
  EXPECT_EQ(outcome(sampleIndex(), "temurin", "21", "darwin", "amd64"),
            "error: No JVM found for OS darwin");
  EXPECT_EQ(outcome(sampleIndex(), "temurin", "21", "linux", "arm64"),
            "error: No JVM found for OS linux and CPU architecture arm64");
}

TEST(JvmIndexLookup, FullIndexLooksUpThePrefixedName) {
  // The prefix "jdk@" is put before the name asked for, so "zulu" finds "jdk@zulu" and the entry
  // carries the short name.
  const auto index = JvmIndex::fromBytes(
      R"({"linux": {"amd64": {"jdk@zulu": {"21.0.1": "zip+https://e/z.zip"}, "temurin": {"21": "zip+https://e/t.zip"}}}})");
  ASSERT_TRUE(index);
  const auto found = index->lookup("zulu", "21", "linux", "amd64");
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front(),
            JvmIndexEntry("linux", "amd64", "zulu", "21.0.1", ArchiveType::Zip, "https://e/z.zip"));
  EXPECT_EQ(found->front().toString(),
            "JvmIndexEntry(linux, amd64, zulu, 21.0.1, Zip, https://e/z.zip)");
  // Without the prefix the stored name is not found, and the message shows the name as asked.
  EXPECT_EQ(outcome(*index, "temurin", "21"), "error: JVM temurin not found");
  EXPECT_EQ(outcome(*index, "jdk@zulu", "21"), "error: JVM jdk@zulu not found");
}

TEST(JvmIndexLookup, NullOsLevelIsAnEmptyMap) {
  const auto index = JvmIndex::fromBytes("null");
  ASSERT_TRUE(index);
  // A null document has no OS level, so the lookup stops there. The empty short index already has
  // its platform levels and gets as far as the name.
  EXPECT_EQ(outcome(*index, "zulu", "21"), "error: No JVM found for OS linux");
  EXPECT_EQ(outcome(shortIndex("{}"), "zulu", "21"), "error: JVM zulu not found");
}

TEST(JvmIndexLookup, EntriesCarryThePlatformAskedFor) {
  const auto found = sampleIndex().lookup("temurin", "21.0.2", "linux", "amd64");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->front(), JvmIndexEntry("linux", "amd64", "temurin", "21.0.2", ArchiveType::Tgz,
                                          "https://e/t21.tgz"));
}

}  // namespace
}  // namespace darezeva::jvm
