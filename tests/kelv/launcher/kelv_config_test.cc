/*
 * Runs the launcher's setting lookup on real files in a temporary folder and checks both the
 * values and the cache left on disk. A load takes an option file such as .kelv-opts if there is
 * one, else the header of build.kelv.yaml, else that of build.kelv; a cache entry with the same
 * header text then spares the parsing and interpolation. The fixture rebuilds the context for each
 * load, so files and environment can change in between. Bad content surfaces as an exception,
 * while a header that is not valid YAML ends the process.
 */
#include "kelv/launcher/kelv_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "kelv/constants/build_info.h"
#include "platform/environment.h"
#include "platform/text_file.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::launcher::KelvProcessLauncher {
namespace {

namespace fs = std::filesystem;
using constants::OutFolderMode;
using Values = std::vector<std::string>;

// A project in a temporary folder with its own environment and output layout.
class KelvConfigTest : public ::testing::Test {
 protected:
  // The output layout is built from an empty environment, not from env_, so variables that a test
  // sets for interpolation cannot move the output folder that cacheFile() expects.
  KelvConfigTest() : outFiles_(platform::MapEnvironment{}) {
    env_.set("HOME", "/home/u");
    env_.set("PWD", "/somewhere/else");
  }
  LauncherContext ctx() const { return LauncherContext{dir_.path(), outFiles_, env_}; }
  void write(std::string_view name, std::string_view bytes) {
    test_support::writeFile(dir_.path() / name, bytes);
  }
  Values load(std::string_view key, OutFolderMode mode = OutFolderMode::REGULAR) {
    return loadKelvConfig(ctx(), mode, key);
  }
  fs::path cacheFile(std::string_view key, std::string_view out = "out") const {
    return dir_.path() / out / "kelv-launcher" / key;
  }

  test_support::ScopedTempDir dir_;
  platform::MapEnvironment env_;
  const constants::OutFiles::OutFiles1 outFiles_;
};

TEST_F(KelvConfigTest, HeaderValuesOfTheYamlFile) {
  const std::string version = constants::BuildInfo::kelvVersion().value_or("?");
  struct Case {
    std::string header;
    std::string key;
    Values values;
  };
  // A scalar becomes one value and is not split at spaces, while a sequence gives one value per
  // item. A doubled dollar sign is an escape: $$HOME becomes the text $HOME and is not looked up.
  // An empty sequence gives no values, but an empty string gives one empty value. A document that
  // is not a mapping has no keys, so it gives nothing.
  const Case cases[] = {
      {"kelv-jvm-version: 21\n", "kelv-jvm-version", {"21"}},
      {"kelv-jvm-opts: -Xmx4g -Xss4m\n", "kelv-jvm-opts", {"-Xmx4g -Xss4m"}},
      {"kelv-opts: [--ticker, $$HOME]\n", "kelv-opts", {"--ticker", "$HOME"}},
      {"kelv-opts:\n  - --ticker\n  - $HOME/x\n", "kelv-opts", {"--ticker", "/home/u/x"}},
      {"kelv-opts: ${KELV_VERSION}\n", "kelv-opts", {version}},
      {"kelv-opts: true\n", "kelv-opts", {"true"}},
      {"kelv-opts: []\n", "kelv-opts", {}},
      {"kelv-opts: \"\"\n", "kelv-opts", {""}},
      // an empty plain scalar is the empty text, in a mapping and as a sequence item
      {"kelv-opts:\n", "kelv-opts", {""}},
      {"kelv-jvm-version:\nkelv-opts: [a]\n", "kelv-jvm-version", {""}},
      {"kelv-opts:\n  - a\n  -\n  - b\n", "kelv-opts", {"a", "", "b"}},
      {"kelv-opts: {a: 1, b: [x]}\n", "kelv-opts", {"{a: 1, b: [x]}"}},
      {"other: 1\n", "kelv-opts", {}},
      {"- kelv-opts\n- x\n", "kelv-opts", {}},
      {"kelv-opts\n", "kelv-opts", {}},
      {"", "kelv-opts", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    write("build.kelv.yaml", c.header);
    EXPECT_EQ(load(c.key), c.values);
  }
}

TEST_F(KelvConfigTest, HeaderOfTheBuildFile) {
  // The text behind the comment marks forms one YAML document, in which a bare mark is an empty
  // line. In zulu:17 no space follows the colon, so YAML reads one scalar and not a mapping.
  write("build.kelv", "//| kelv-opts:\n//|   - -i\n//|\n//| kelv-jvm-version: zulu:17\nobject B\n");
  EXPECT_EQ(load("kelv-opts"), Values{"-i"});
  EXPECT_EQ(kelvJvmVersion(ctx(), OutFolderMode::REGULAR), "zulu:17");
  EXPECT_EQ(kelvJvmIndexVersion(ctx(), OutFolderMode::REGULAR), std::nullopt);
  write("build.kelv", "object B\n");
  for (std::string_view key : {kKelvOpts, kKelvJvmOpts, kKelvJvmVersion, kKelvJvmIndexVersion}) {
    EXPECT_EQ(load(key), Values{});
  }
}

TEST_F(KelvConfigTest, NoBuildFileAndNoOptionFileGiveNothing) {
  EXPECT_EQ(load("kelv-opts"), Values{});
  EXPECT_FALSE(fs::exists(dir_.path() / "out"));
}

TEST_F(KelvConfigTest, OptionFileWinsOverTheHeader) {
  write("build.kelv.yaml", "kelv-opts: [--from-header]\nkelv-jvm-opts: [-Xss1m]\n");
  write(".kelv-opts", "");
  EXPECT_EQ(load("kelv-opts"), Values{});  // exists and empty: still wins
  // Lines are taken whole, with their outer spaces, and not split into words. The comment line is
  // dropped even though it is indented, so three lines give two values.
  write(".kelv-opts", "  -Xss4m  \n   # word\n$HOME/a\n");
  EXPECT_EQ(load("kelv-opts"), (Values{"  -Xss4m  ", "/home/u/a"}));
  EXPECT_FALSE(fs::exists(cacheFile("kelv-opts")));  // the cache is not used
  EXPECT_EQ(load("kelv-jvm-opts"), Values{"-Xss1m"});
}

TEST_F(KelvConfigTest, YamlFileIsPreferredAndTheOtherNeverRead) {
  write("build.kelv", "//|x\n//| kelv-opts: [b]\n");  // ill-formed, but never read
  // The choice between the files goes by existence, not by key: this one lacks kelv-opts, yet the
  // load does not fall back to build.kelv, whose first line would raise an error.
  write("build.kelv.yaml", "other: 1\n");
  EXPECT_EQ(load("kelv-opts"), Values{});
  write("build.kelv.yaml", "kelv-opts: [y]\n");
  EXPECT_EQ(load("kelv-opts"), Values{"y"});
}

TEST_F(KelvConfigTest, FirstValueOfTheVersionKeys) {
  // The first item counts even when it is empty, so the result is a present empty string and not
  // nullopt, which means no values at all. 0.0.4 has two dots and is therefore a YAML string; a
  // number such as 21 would be refused as an item.
  write("build.kelv.yaml", "kelv-jvm-version: ['', x]\nkelv-jvm-index-version: [0.0.4, 0.0.5]\n");
  EXPECT_EQ(kelvJvmVersion(ctx(), OutFolderMode::REGULAR), std::optional<std::string>(""));
  EXPECT_EQ(kelvJvmIndexVersion(ctx(), OutFolderMode::REGULAR), "0.0.4");
  write("build.kelv.yaml", "kelv-jvm-version: []\n");
  EXPECT_EQ(kelvJvmVersion(ctx(), OutFolderMode::REGULAR), std::nullopt);
}

TEST_F(KelvConfigTest, InterpolationVariables) {
  const fs::path link = dir_.path() / "link";
  fs::create_directory(dir_.path() / "real");
  fs::create_directory_symlink(dir_.path() / "real", link);
  const LauncherContext viaLink{link, outFiles_, env_};
  const auto vars = interpolationVariables(viaLink);
  const std::string canonical = fs::canonical(dir_.path() / "real").string();
  EXPECT_EQ(vars.at("PWD"), canonical);  // replaces the environment's PWD
  EXPECT_EQ(vars.at("WORKSPACE"), canonical);
  EXPECT_EQ(vars.at("HOME"), "/home/u");
  EXPECT_EQ(vars.at("KELV_VERSION"), constants::BuildInfo::kelvVersion().value());
  EXPECT_EQ(vars.at("KELV_BIN_PLATFORM"), constants::BuildInfo::kelvBinPlatform().value());
}

// The process's own working folder ("."), entered through a link and then removed: the
// variables name the folder the link leads to, and a folder that no longer exists fails
// the read, whether or not a setting file is there to be read.
TEST_F(KelvConfigTest, TheProcessWorkingFolderIsNamedWithoutLinks) {
  const fs::path real = dir_.path() / "real";
  const fs::path link = dir_.path() / "link";
  fs::create_directory(real);
  fs::create_directory_symlink(real, link);
  const std::string canonical = fs::canonical(real).string();
  // Returns to the starting folder when the test body ends, also by an exception. It must be
  // constructed before the change of folder below, because it records the current one, and it acts
  // before the fixture deletes the temporary folder.
  struct BackWhenDone {
    fs::path folder = fs::current_path();
    ~BackWhenDone() { fs::current_path(folder); }
  } back;
  fs::current_path(link);
  const LauncherContext here{".", outFiles_, env_};
  const auto vars = interpolationVariables(here);
  test_support::writeFile(real / ".kelv-opts", "$PWD\n");
  const Values opts = loadKelvConfig(here, OutFolderMode::REGULAR, "kelv-opts");
  // std::filesystem::remove deletes a folder only when it is empty, so the option file goes first.
  // This also relies on the load above having written no cache here.
  fs::remove(real / ".kelv-opts");
  fs::remove(real);
  // With the folder gone nothing can be read, and the lookup of the folder still fails first.
  EXPECT_THROW(interpolationVariables(here), fs::filesystem_error);
  EXPECT_THROW(loadKelvConfig(here, OutFolderMode::REGULAR, "kelv-opts"), fs::filesystem_error);
  EXPECT_EQ(vars.at("PWD"), canonical);
  EXPECT_EQ(vars.at("WORKSPACE"), canonical);
  EXPECT_EQ(opts, Values{canonical});
}

TEST_F(KelvConfigTest, ValuesAreCachedByHeaderTextAlone) {
  const std::string header = "kelv-opts: [$HOME]\nkelv-jvm-version: 21";
  write("build.kelv.yaml", header);
  EXPECT_EQ(load("kelv-opts"), Values{"/home/u"});
  // An entry holds the header as a quoted string on its first line, with the newline escaped, and
  // the interpolated value after it. The stored value is already /home/u, so a hit does not
  // consult HOME again.
  EXPECT_EQ(platform::readFileBytes(cacheFile("kelv-opts")),
            "\"kelv-opts: [$HOME]\\nkelv-jvm-version: 21\"\n\"/home/u\"");
  // Another environment alone does not refresh the cached values.
  env_.set("HOME", "/home/other");
  EXPECT_EQ(load("kelv-opts"), Values{"/home/u"});
  // A changed header does.
  write("build.kelv.yaml", header + "\n");
  EXPECT_EQ(load("kelv-opts"), Values{"/home/other"});
}

TEST_F(KelvConfigTest, CachedValuesAreUsedWithoutParsing) {
  // Not valid YAML: would end the process if it were parsed.
  const std::string header = "kelv-opts: [unclosed";
  write("build.kelv.yaml", header);
  fs::create_directories(cacheFile("kelv-opts").parent_path());
  // A hand-made entry in the format the test above pins down. Its first line has to match the
  // header text, or the load would go on to parse.
  test_support::writeFile(cacheFile("kelv-opts"), "\"kelv-opts: [unclosed\"\n\"cached\"");
  EXPECT_EQ(load("kelv-opts"), Values{"cached"});
}

TEST_F(KelvConfigTest, OutputModeSelectsTheCacheFolder) {
  write("build.kelv.yaml", "kelv-opts: [a]\n");
  EXPECT_EQ(load("kelv-opts", OutFolderMode::BSP), Values{"a"});
  EXPECT_TRUE(fs::exists(cacheFile("kelv-opts", ".bsp/kelv-bsp-out")));
  EXPECT_FALSE(fs::exists(cacheFile("kelv-opts")));
}

TEST_F(KelvConfigTest, ErrorsReachTheCallerAndNothingIsCached) {
  struct Case {
    std::string file;
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"build.kelv", "//|x\n",
       "[error] build.kelv:1:1\n//|x\n^\nYAML header comments must start with `//| ` with a "
       "newline separating the `|` and the data on the right"},
      {"build.kelv", "//| a: 1\n\n//| kelv-opts: [x]\n",
       "[error] build.kelv:3:1\n//| kelv-opts: [x]\n^\nYAML header comments can only occur at "
       "the start of the file"},
      {"build.kelv", "package p\n//| kelv-opts: [x]\n",
       "[error] build.kelv:2:1\n//| kelv-opts: [x]\n^\nYAML header comments can only occur at "
       "the start of the file"},
      {"build.kelv.yaml", "kelv-opts: [$NOPE]\n", "Cannot interpolate missing env var 'NOPE'"},
      {"build.kelv.yaml", "kelv-opts: null\n",
       "The build header key \"kelv-opts\" in build.kelv.yaml has no value (null)"},
      {"build.kelv.yaml", "kelv-opts: [a, null]\n",
       "Item 2 of the build header key \"kelv-opts\" in build.kelv.yaml is not a string: null"},
      {"build.kelv.yaml", "kelv-opts: [a, 21]\n",
       "Item 2 of the build header key \"kelv-opts\" in build.kelv.yaml is not a string: 21"},
      {"build.kelv.yaml", "kelv-opts: [[a]]\n",
       "Item 1 of the build header key \"kelv-opts\" in build.kelv.yaml is not a string: [a]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // Both files go before each row: a build.kelv.yaml left behind would be preferred and hide the
    // build.kelv under test. Removing a missing file is not an error.
    fs::remove(dir_.path() / "build.kelv");
    fs::remove(dir_.path() / "build.kelv.yaml");
    write(c.file, c.content);
    EXPECT_THROW_MESSAGE((void)load("kelv-opts"), std::exception, c.message);
    EXPECT_FALSE(fs::exists(cacheFile("kelv-opts")));
  }
}

TEST_F(KelvConfigTest, ValuesLargerThanTheHeaderCapAreRefusedAndNothingIsCached) {
  // A header of about five kilobytes that grows by expansion: 300 aliases of a 4,000-byte scalar
  // come to 1,200,000 bytes, above the cap of 1,048,576.
  std::string aliases = "a: &a " + std::string(4000, 'x') + "\nkelv-opts: [*a";
  for (int i = 1; i < 300; ++i) aliases += ", *a";
  aliases += "]\n";
  // Each reference inserts 100,000 bytes: eleven of them pass the cap.
  env_.set("BIG", std::string(100000, 'b'));
  std::string references = "kelv-opts: [$BIG";
  // The cap covers the values of a key together, as one item here is only 100,000 bytes. The
  // quotes are needed because braces are flow indicators inside a YAML sequence.
  for (int i = 1; i < 11; ++i) references += ", \"${BIG}\"";
  references += "]\nkelv-jvm-opts: $BIG$BIG$BIG$BIG$BIG$BIG$BIG$BIG$BIG$BIG$BIG\n";
  struct Case {
    std::string header;
    std::string key;
    std::string message;
  } cases[] = {
      {aliases, "kelv-opts",
       "line 2, column 1062: the build header is larger than 1048576 bytes with every alias "
       "expanded"},
      {references, "kelv-opts",
       "The build header key \"kelv-opts\" in build.kelv.yaml is larger than 1048576 bytes "
       "once interpolated"},
      {references, "kelv-jvm-opts",
       "The build header key \"kelv-jvm-opts\" in build.kelv.yaml is larger than 1048576 "
       "bytes once interpolated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    write("build.kelv.yaml", c.header);
    // Both keys of the second header are too large, yet each load names the key it asked for: the
    // other one does not make it fail.
    EXPECT_THROW_MESSAGE((void)load(c.key), std::exception, c.message);
    EXPECT_FALSE(fs::exists(cacheFile(c.key)));
  }
  // Ten references are within the cap.
  write("build.kelv.yaml", "kelv-jvm-opts: $BIG$BIG$BIG$BIG$BIG$BIG$BIG$BIG$BIG$BIG\n");
  EXPECT_EQ(load("kelv-jvm-opts"), Values{std::string(1000000, 'b')});
}

TEST_F(KelvConfigTest, IllFormedHeaderIsReportedEvenWhenCached) {
  write("build.kelv", "//| kelv-opts: [a]\n");
  EXPECT_EQ(load("kelv-opts"), Values{"a"});
  // The leading header line is unchanged and its values are cached, yet the load must fail:
  // misplaced header lines are looked for before a cached value may be returned.
  write("build.kelv", "//| kelv-opts: [a]\nx\n//| more\n");
  EXPECT_THROW_MESSAGE((void)load("kelv-opts"), std::exception,
                       "[error] build.kelv:3:1\n//| more\n^\nYAML header comments can only occur "
                       "at the start of the file");
}

TEST_F(KelvConfigTest, UnparsableHeaderEndsTheProcess) {
  // The threadsafe style starts the test binary again and runs this test from its beginning in the
  // child, so the file steps before each EXPECT_EXIT are repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  write("build.kelv.yaml", "kelv-opts: 1\nkelv-opts: 2\n");
  EXPECT_EXIT((void)load("kelv-opts"), ::testing::ExitedWithCode(1),
              "^Failed de-serializing build header in build.kelv.yaml: line 2, column 1: "
              "duplicate key\n$");
  write("build.kelv", "//| kelv-opts: [a\n");
  // Otherwise the YAML file would be preferred and report its duplicate key again.
  fs::remove(dir_.path() / "build.kelv.yaml");
  EXPECT_EXIT((void)load("kelv-opts"), ::testing::ExitedWithCode(1),
              "^Failed de-serializing build header in build.kelv: line [0-9]+, column [0-9]+: ");
}

}  // namespace
}  // namespace kelv::launcher::KelvProcessLauncher
