/*
 * Checks how mirror settings are located, parsed and compared. One form of Mirror::parse turns a
 * table of name.from, name.to and name.type keys into mirrors; the form taking a path reads a
 * properties file into such a table and reports a table fault under the file's name. parseConfFile
 * sits on top and decides what a missing file means. The table tests need no disk, while the
 * fixture further down writes real files.
 */
#include "darezeva/paths/mirror.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::paths {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<fs::path>;
using Table = std::map<std::string, std::string>;

TEST(MirrorFiles, DefaultAndExtraFiles) {
  // An explicit file, from the first argument or else the second, replaces the whole list. Only
  // when both are absent or empty does each directory contribute its mirror.properties, in the
  // order given.
  const Files dirs = {"/etc/a", "/home/u/.config/darezeva"};
  EXPECT_EQ(Mirror::defaultConfigFiles("/m.properties", "/p.properties", dirs),
            Files{"/m.properties"});
  EXPECT_EQ(Mirror::defaultConfigFiles("", "/p.properties", dirs), Files{"/p.properties"});
  EXPECT_EQ(Mirror::defaultConfigFiles(std::nullopt, "", dirs),
            (Files{"/etc/a/mirror.properties", "/home/u/.config/darezeva/mirror.properties"}));
  EXPECT_EQ(Mirror::defaultConfigFiles(std::nullopt, std::nullopt, {}), Files{});

  // Here an empty first value is not skipped: it hides "/p" and gives an empty path. Only two
  // absent values give no path at all.
  EXPECT_EQ(Mirror::extraConfigFile("", "/p"), fs::path(""));
  EXPECT_EQ(Mirror::extraConfigFile("/e", "/p"), fs::path("/e"));
  EXPECT_EQ(Mirror::extraConfigFile(std::nullopt, ""), fs::path(""));
  EXPECT_EQ(Mirror::extraConfigFile(std::nullopt, std::nullopt), std::nullopt);
}

TEST(MirrorFiles, TableParsing) {
  struct Case {
    std::string name;
    Table table;
    std::vector<Mirror> expected;
  };
  // The from value is split at semicolons, empty parts at the end are dropped, and then one
  // trailing slash is removed from each part. So "a//;/" becomes "a/" and an empty entry, whereas
  // ";;" leaves no entries. Blanks are kept, and a missing type means tree.
  const std::vector<Case> cases = {
      {"plain",
       {{"central.from", "a/;b"}, {"central.to", "c/"}},
       {Mirror({"a", "b"}, "c", "tree")}},
      {"maven",
       {{"central.from", "a/;b"}, {"central.to", "c/"}, {"central.type", "maven"}},
       {Mirror({"a", "b"}, "c", "maven")}},
      {"blanks kept",
       {{"m.from", "a; b ;"}, {"m.to", " x "}},
       {Mirror({"a", " b "}, " x ", "tree")}},
      {"only separators", {{"m.from", ";;"}, {"m.to", "x"}}, {Mirror({}, "x", "tree")}},
      {"one slash dropped",
       {{"m.from", "a//;/"}, {"m.to", "x//"}},
       {Mirror({"a/", ""}, "x/", "tree")}},
      {"from alone declares nothing", {{"m.from", "a"}, {"other", "y"}}, {}},
      {"key order",
       {{"z.from", "1"}, {"z.to", "2"}, {"a.from", "3"}, {"a.to", "4"}},
       {Mirror({"3"}, "4", "tree"), Mirror({"1"}, "2", "tree")}},
      {"empty name", {{".from", "a"}, {".to", "b"}}, {Mirror({"a"}, "b", "tree")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Mirror::parse(c.table), c.expected);
  }
}

TEST(MirrorFiles, TableFaults) {
  // The .to key is what declares a mirror, so one without its .from is an error, while a lone
  // .from is ignored.
  EXPECT_THROW_MESSAGE((void)Mirror::parse(Table{{"other.to", "x"}}),
                       Mirror::MirrorPropertiesException, "Property other.from not found");
  // Type names are case-sensitive: maven is accepted, Maven is not.
  EXPECT_THROW_MESSAGE(
      (void)Mirror::parse(Table{{"m.from", "a"}, {"m.to", "x"}, {"m.type", "Maven"}}),
      Mirror::MirrorPropertiesException, "Invalid value for property m.type");
  // One faulty entry fails the whole table; the valid mirror a is not returned.
  EXPECT_THROW_MESSAGE((void)Mirror::parse(Table{{"a.from", "a"}, {"a.to", "x"}, {"b.to", "y"}}),
                       Mirror::MirrorPropertiesException, "Property b.from not found");
}

TEST(MirrorFiles, RecordForms) {
  const Mirror m({"a", "b"}, "c", "maven");
  EXPECT_EQ(m.toString(), "Mirror(from=List(a, b), to=c, type=maven)");
  EXPECT_EQ(Mirror({}, "c", "tree").toString(), "Mirror(from=List(), to=c, type=tree)");
  EXPECT_EQ(m, Mirror({"a", "b"}, "c", "maven"));
  EXPECT_EQ(m.hashCode(), Mirror({"a", "b"}, "c", "maven").hashCode());
  // Each variant differs in one field, and the first only in the order of its sources, so order is
  // part of equality.
  for (const Mirror& other : {Mirror({"b", "a"}, "c", "maven"), Mirror({"a", "b"}, "d", "maven"),
                              Mirror({"a", "b"}, "c", "tree")}) {
    EXPECT_NE(m, other);
    // Equality alone does not promise different hashes. This holds for these fixed values and
    // could need new ones if the hash formula changes.
    EXPECT_NE(m.hashCode(), other.hashCode());
  }
}

// GoogleTest builds a new fixture object for each test, so files written by one test are not seen
// by another.
class MirrorFilesOnDisk : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, std::string_view content) {
    const fs::path p = dir_.path() / name;
    test_support::writeFile(p, content);
    return p;
  }
  test_support::ScopedTempDir dir_;
};

TEST_F(MirrorFilesOnDisk, ReadsAPropertiesFileAsLatin1) {
  const fs::path p =
      write("mirror.properties",
            "# company mirror\ncentral.from=https://repo1.example/maven2/;\\\n"
            "  https://repo.example/maven2\ncentral.to=https://nexus.example/\\u00e9\xe9/\n"
            "central.type=maven\n");
  EXPECT_EQ(
      Mirror::parse(p),
      (std::vector<Mirror>{Mirror({"https://repo1.example/maven2", "https://repo.example/maven2"},
                                  "https://nexus.example/\u00e9\u00e9", "maven")}));
}

TEST_F(MirrorFilesOnDisk, TableFaultsNameTheFileWithTheFaultAsCause) {
  const fs::path p = write("mirror.properties", "other.to=x\n");
  try {
    (void)Mirror::parse(p);
    FAIL() << "raised nothing";
  } catch (const Mirror::MirrorPropertiesException& e) {
    EXPECT_EQ(e.what(), "Parsing " + p.string());
    try {
      // rethrow_if_nested returns quietly when no cause is attached, and the FAIL after it then
      // reports that.
      std::rethrow_if_nested(e);
      FAIL() << "no cause";
    } catch (const Mirror::MirrorPropertiesException& cause) {
      EXPECT_STREQ(cause.what(), "Property other.from not found");
    }
  }
}

TEST_F(MirrorFilesOnDisk, MissingFiles) {
  const fs::path missing = dir_.path() / "missing.properties";
  // Reading a missing file directly is an input error; only parseConfFile turns absence into a
  // mirror error or an empty result.
  EXPECT_THROW((void)Mirror::parse(missing), platform::IoError);
  // A configured file that is optional and missing gives no mirrors; one that is not
  // optional is an error. A folder counts as missing.
  EXPECT_EQ(Mirror::parseConfFile(missing, true), std::vector<Mirror>{});
  EXPECT_EQ(Mirror::parseConfFile(dir_.path(), true), std::vector<Mirror>{});
  // An empty path, which extraConfigFile gives for an empty setting, is treated like a missing
  // file.
  EXPECT_EQ(Mirror::parseConfFile("", true), std::vector<Mirror>{});
  EXPECT_THROW_MESSAGE((void)Mirror::parseConfFile(missing, false),
                       Mirror::MirrorPropertiesException,
                       "Mirror file " + missing.string() + " not found");
  const fs::path present = write("m.properties", "m.from=a\nm.to=b\n");
  EXPECT_EQ(Mirror::parseConfFile(present, false),
            (std::vector<Mirror>{Mirror({"a"}, "b", "tree")}));
  // Optional excuses absence only. A file that exists but is faulty still raises, even with the
  // flag set.
  const fs::path bad = write("bad.properties", "m.to=b\n");
  EXPECT_THROW_MESSAGE((void)Mirror::parseConfFile(bad, true), Mirror::MirrorPropertiesException,
                       "Parsing " + bad.string());
}

}  // namespace
}  // namespace darezeva::paths
