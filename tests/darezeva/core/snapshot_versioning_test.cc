/*
 * Pins how a SnapshotVersioning record and its SnapshotVersion entries print, compare, hash and
 * copy. The helpers build one fixed record, and the tests change single fields of it or rebuild
 * its hash step by step. Optional fields print as Some or None, and an absent value must also
 * differ from a present one in equality. The expected texts and hash steps follow the order of the
 * constructor arguments, so moving a field there means changing them together.
 */
#include "darezeva/core/snapshot_versioning.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/hashing.h"

namespace darezeva::core {
namespace {

using version::Version;

Module mod() { return Module::apply(Organization("org.example"), ModuleName("core")); }

// Wraps plain strings in the value types an entry takes. Leaving out updated gives an entry
// without a time, which prints None in its last place.
SnapshotVersion entry(const std::string& classifier, const std::string& ext,
                      const std::string& value, std::optional<DateTime> updated = std::nullopt) {
  return SnapshotVersion(Classifier(classifier), Extension(ext), Version(value), updated);
}

// The two entries differ, one with a time and one without, so their order shows in both text and
// hash. Only localCopy is open to the caller; left out, it stays absent, which is not the same as
// false.
SnapshotVersioning sample(std::optional<bool> localCopy = std::nullopt) {
  return SnapshotVersioning(
      mod(), Version("1.0-SNAPSHOT"), Version("1.0-SNAPSHOT"), Version("0.9"), "20240131.235959", 3,
      localCopy, DateTime(2024, 1, 31, 23, 59, 59),
      {entry("sources", "jar", "1.0-20240131.235959-3"),
       entry("", "pom", "1.0-20240131.235959-3", DateTime(2024, 1, 31, 23, 59, 59))});
}

TEST(SnapshotVersioning, PrintedForms) {
  EXPECT_EQ(entry("sources", "jar", "1.0-20240131.235959-3").toString(),
            "SnapshotVersion(Classifier(sources), Extension(jar), "
            "Version(1.0-20240131.235959-3), None)");
  EXPECT_EQ(sample(false).toString(),
            "SnapshotVersioning(org.example:core, Version(1.0-SNAPSHOT), Version(1.0-SNAPSHOT), "
            "Version(0.9), 20240131.235959, Some(3), Some(false), "
            "Some(DateTime(2024, 1, 31, 23, 59, 59)), List(SnapshotVersion(Classifier(sources), "
            "Extension(jar), Version(1.0-20240131.235959-3), None), "
            "SnapshotVersion(Classifier(), Extension(pom), Version(1.0-20240131.235959-3), "
            "Some(DateTime(2024, 1, 31, 23, 59, 59)))))");
  // The attribute pair prints as ;k=v after the module. The empty timestamp is written bare,
  // without Some or quotes, which leaves the gap between two commas in the expected text.
  EXPECT_EQ(SnapshotVersioning(Module::apply(Organization("o"), ModuleName("n"), {{"k", "v"}}),
                               Version(""), Version(""), Version(""), "", std::nullopt,
                               std::nullopt, std::nullopt, {})
                .toString(),
            "SnapshotVersioning(o:n;k=v, Version(), Version(), Version(), , None, None, None, "
            "List())");
}

TEST(SnapshotVersioning, EqualityComparesEveryField) {
  const SnapshotVersioning base = sample();
  EXPECT_EQ(base, sample());
  EXPECT_EQ(base.hashCode(), sample().hashCode());
  // The nine fields of the sample, changed one at a time.
  struct Fields {
    Module module = mod();
    Version version0{"1.0-SNAPSHOT"}, latest0{"1.0-SNAPSHOT"}, release0{"0.9"};
    std::string timestamp = "20240131.235959";
    std::optional<std::int32_t> buildNumber = 3;
    std::optional<bool> localCopy;
    std::optional<DateTime> lastUpdated = DateTime(2024, 1, 31, 23, 59, 59);
    std::vector<SnapshotVersion> entries = sample().snapshotVersions();
    SnapshotVersioning build() const {
      return SnapshotVersioning(module, version0, latest0, release0, timestamp, buildNumber,
                                localCopy, lastUpdated, entries);
    }
  };
  // Shows first that the defaults rebuild base. With a wrong default, the changed records would
  // differ from base for the wrong reason and the loop below would prove nothing about their
  // fields.
  EXPECT_EQ(Fields().build(), base);
  // One slot per constructor argument. A tenth field needs a default in Fields, a larger count
  // here and a change of its own, or equality could ignore it unnoticed.
  std::vector<Fields> changed(9);
  changed[0].module = mod().withName(ModuleName("api"));
  changed[1].version0 = Version("1.1-SNAPSHOT");
  changed[2].latest0 = Version("1.1-SNAPSHOT");
  changed[3].release0 = Version("0.8");
  changed[4].timestamp = "20240101.000000";
  changed[5].buildNumber = std::nullopt;
  changed[6].localCopy = false;
  changed[7].lastUpdated = std::nullopt;
  // The same two entries in the other order: the list counts by position, in equality and in the
  // hash.
  std::swap(changed[8].entries[0], changed[8].entries[1]);
  std::vector<SnapshotVersioning> others;
  for (const auto& f : changed) others.push_back(f.build());
  for (const auto& o : others) {
    SCOPED_TRACE(o.toString());
    EXPECT_NE(base, o);
    // Unequal records may share a hash in general. These values are fixed, so the check is
    // repeatable, and it fails if a field is left out of the hash.
    EXPECT_NE(base.hashCode(), o.hashCode());
  }
  // Absent against false.
  EXPECT_NE(sample(std::nullopt), sample(false));
  EXPECT_NE(sample(false), sample(true));
}

TEST(SnapshotVersioning, EntryEqualityComparesEveryField) {
  const SnapshotVersion base = entry("sources", "jar", "1.0-1", DateTime(2024, 1, 1, 0, 0, 0));
  EXPECT_EQ(base, entry("sources", "jar", "1.0-1", DateTime(2024, 1, 1, 0, 0, 0)));
  // One field differs per entry: classifier, extension, version, and last the time, which is
  // dropped altogether.
  for (const auto& o : {entry("", "jar", "1.0-1", DateTime(2024, 1, 1, 0, 0, 0)),
                        entry("sources", "pom", "1.0-1", DateTime(2024, 1, 1, 0, 0, 0)),
                        entry("sources", "jar", "1.0-2", DateTime(2024, 1, 1, 0, 0, 0)),
                        entry("sources", "jar", "1.0-1")}) {
    SCOPED_TRACE(o.toString());
    EXPECT_NE(base, o);
    EXPECT_NE(base.hashCode(), o.hashCode());
  }
}

TEST(SnapshotVersioning, HashesAreTheRecordRecipe) {
  namespace m3 = platform::murmur3;
  const SnapshotVersion e = entry("sources", "jar", "1.0-1");
  // Fields are added in constructor order. The missing time still adds noneHash, so an absent
  // field takes its step in the hash.
  EXPECT_EQ(e.hashCode(), platform::RecordHash("SnapshotVersion")
                              .add(Classifier("sources").hashCode())
                              .add(Extension("jar").hashCode())
                              .add(Version("1.0-1").hashCode())
                              .add(platform::noneHash())
                              .result());
  // Puts present and absent optionals side by side: 3 and true go in through someHash, the missing
  // update time through noneHash.
  const SnapshotVersioning v(mod(), Version("1.0-SNAPSHOT"), Version("1.0-SNAPSHOT"),
                             Version("0.9"), "ts", 3, true, std::nullopt, {e});
  EXPECT_EQ(v.hashCode(),
            platform::RecordHash("SnapshotVersioning")
                .add(mod().hashCode())
                .add(Version("1.0-SNAPSHOT").hashCode())
                .add(Version("1.0-SNAPSHOT").hashCode())
                .add(Version("0.9").hashCode())
                .addText("ts")
                .add(m3::someHash(3))
                .add(m3::someHash(platform::hashBool(true)))
                .add(platform::noneHash())
                .add(m3::seqHash(std::vector<SnapshotVersion>{e},
                                 [](const SnapshotVersion& x) { return x.hashCode(); }))
                .result());
}

TEST(SnapshotVersioning, CopiesShareTheEntries) {
  const SnapshotVersioning a = sample();
  const SnapshotVersioning b = a;  // NOLINT(performance-unnecessary-copy-initialization)
  // Compares addresses, not contents: the copy must hand out the very same vector.
  EXPECT_EQ(&a.snapshotVersions(), &b.snapshotVersions());
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace darezeva::core
