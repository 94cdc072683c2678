/*
 * Checks how repositories and mirrors are found from environment variables, Java properties, a
 * JSON database and built-in defaults. For repositories the first usable source wins: a bad
 * variable or property gives a warning and the next source is tried, while a bad database throws.
 * Mirrors are gathered instead, those from property files first and those from the database after
 * them. The fixtures pass settings in as values and keep their files in a temporary folder, so the
 * user's own configuration stays out of the results.
 */
#include "darezeva/darezeva_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "darezeva/local_repositories.h"
#include "darezeva/paths/mirror.h"
#include "darezeva/repositories.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva {
namespace {

namespace fs = std::filesystem;
using util::EnvValues;

// The lists hold pointers, and comparing those would compare identity. The printed forms compare
// content and give readable failures.
std::vector<std::string> printed(const DarezevaEnv::Repositories& repositories) {
  std::vector<std::string> out;
  for (const auto& repository : repositories) out.push_back(repository->toString());
  return out;
}

std::vector<std::string> printed(const DarezevaEnv::Mirrors& mirrors) {
  std::vector<std::string> out;
  for (const auto& mirror : mirrors) out.push_back(mirror->toString());
  return out;
}

std::string central() { return Repositories::central()->toString(); }
std::string jitpack() { return maven::MavenRepository::apply("https://jitpack.io")->toString(); }
std::string local() { return LocalRepositories::ivy2Local()->toString(); }

TEST(DarezevaEnvSettings, NamesOfTheSettings) {
  EXPECT_EQ(DarezevaEnv::repositories().toString(),
            "EnvEntry(DAREZEVA_REPOSITORIES,darezeva.repositories)");
  EXPECT_EQ(DarezevaEnv::mirrors().toString(), "EnvEntry(DAREZEVA_MIRRORS,darezeva.mirrors)");
  EXPECT_EQ(DarezevaEnv::mirrorsExtra().toString(),
            "EnvEntry(DAREZEVA_EXTRA_MIRRORS,darezeva.mirrors.extra)");
  EXPECT_EQ(DarezevaEnv::scalaCliConfig().envName(), "SCALA_CLI_CONFIG");
  EXPECT_EQ(DarezevaEnv::configDir().envName(), "DAREZEVA_CONFIG_DIR");
}

TEST(RepositoryListTexts, SplitAtBlanksOrBars) {
  struct Case {
    std::string text;
    // nullopt means the text was rejected, an empty vector that it was accepted and names no
    // repository. A rejected text passes on to the next source; an empty list does not.
    std::optional<std::vector<std::string>> expected;
  };
  // A blank in the text makes blanks the separator, and bars split only text without blanks. So
  // "central|ivy2Local" gives two names, but "central | ivy2Local" gives three words, and the lone
  // "|" spoils the list. Empty pieces are dropped: "central||jitpack|" gives two entries and "|"
  // none.
  const std::vector<Case> cases = {
      {"central|ivy2Local", std::vector{central(), local()}},
      {"central ivy2Local", std::vector{central(), local()}},
      {"central\t\n\v\f\r ivy2Local", std::vector{central(), local()}},
      {"central||jitpack|", std::vector{central(), jitpack()}},
      {"|", std::vector<std::string>{}},
      {"|||", std::vector<std::string>{}},
      {"central | ivy2Local", std::nullopt},
      {"central|default", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream warnings;
    const auto repositories = DarezevaEnv::repositoriesFromText(c.text, "test text", warnings);
    if (c.expected) {
      ASSERT_TRUE(repositories);
      EXPECT_EQ(printed(*repositories), *c.expected);
      EXPECT_EQ(warnings.str(), "");
    } else {
      EXPECT_FALSE(repositories);
      EXPECT_NE(warnings.str(), "");
    }
  }
}

TEST(RepositoryListTexts, TheIgnoringMessage) {
  std::ostringstream warnings;
  EXPECT_FALSE(
      DarezevaEnv::repositoriesFromText("central | default", "environment variable X", warnings));
  // Faults are collected for the whole text, not just the first, and one bad entry discards the
  // good ones: central parses here, yet no list is returned.
  EXPECT_EQ(warnings.str(),
            "Ignoring environment variable X, error parsing repositories from it:\n"
            "  Error parsing URL | (no protocol: |)\n"
            "  Error parsing URL default (no protocol: default)\n"
            "\n");
}

class DefaultRepositories : public ::testing::Test {
 protected:
  // The database file named by the configuration reading.
  EnvValues config() const { return EnvValues(db_, std::nullopt); }
  // Until this is called the database file does not exist, which is how a test gets the case
  // without one.
  void writeDb(std::string_view json) const { test_support::writeFile(db_, json); }

  DarezevaEnv::Repositories compute(const EnvValues& repositories) {
    return DarezevaEnv::defaultRepositories(repositories, config(), warnings_);
  }

  test_support::ScopedTempDir dir_;
  std::string db_ = dir_.file("config.json");
  std::ostringstream warnings_;
};

constexpr std::string_view kEnvIgnored =
    "Ignoring environment variable DAREZEVA_REPOSITORIES, error parsing repositories from it:\n"
    "  Error parsing URL bad (no protocol: bad)\n\n";
constexpr std::string_view kPropIgnored =
    "Ignoring Java property darezeva.repositories, error parsing repositories from it:\n"
    "  Error parsing URL worse (no protocol: worse)\n\n";

TEST_F(DefaultRepositories, SourcesInOrder) {
  writeDb(R"({"repositories": {"default": ["jitpack"]}})");
  struct Case {
    std::string name;
    std::optional<std::string> env;
    std::optional<std::string> prop;
    std::vector<std::string> expected;
    std::string warnings;
  };
  // A variable of blanks counts as unset and is skipped silently, whereas "|" is a set value
  // meaning no repositories, so the property's central is not used. With "bad" and "worse" both
  // sources fail: two warnings come out in the order tried, and the database answers with jitpack.
  const std::vector<Case> cases = {
      {"variable first", " central ", "jitpack", {central()}, ""},
      {"blank variable is unset", " \t ", "central", {central()}, ""},
      {"bar gives the empty list", "|", "central", {}, ""},
      {"bad variable, property next", "bad", "central", {central()}, std::string(kEnvIgnored)},
      {"both bad, database next",
       "bad",
       "worse",
       {jitpack()},
       std::string(kEnvIgnored) + std::string(kPropIgnored)},
      {"property when the variable is unset",
       std::nullopt,
       "central ivy2Local",
       {central(), local()},
       ""},
      {"database when neither", std::nullopt, "", {jitpack()}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives for the whole table, so the previous case's warnings have to be cleared.
    warnings_.str("");
    EXPECT_EQ(printed(compute(EnvValues(c.env, c.prop))), c.expected);
    EXPECT_EQ(warnings_.str(), c.warnings);
  }
}

TEST_F(DefaultRepositories, BuiltInDefaultWithoutDatabase) {
  // No database has been written yet, so the file is absent here. The one written below exists but
  // lacks the key, and both end at the same default.
  EXPECT_EQ(printed(compute(EnvValues(std::nullopt, std::nullopt))),
            (std::vector<std::string>{local(), central()}));
  EXPECT_EQ(Repositories::central()->root(), "https://repo1.maven.org/maven2");
  writeDb(R"({"other": 1})");
  EXPECT_EQ(printed(compute(EnvValues("bad", std::nullopt))),
            (std::vector<std::string>{local(), central()}));
}

TEST_F(DefaultRepositories, DatabaseValues) {
  // The key may be flat with a dot, as here, or nested as below. An empty list is a real answer
  // and suppresses the built-in default.
  writeDb(R"({"repositories.default": []})");
  EXPECT_TRUE(compute(EnvValues(std::nullopt, std::nullopt)).empty());
  // Elements are taken whole, so "bad word" is one faulty entry and not two. The exception lists
  // both faults, and unlike a bad variable they do not fall through to the default.
  writeDb(R"({"repositories": {"default": ["central", "", "bad word"]}})");
  EXPECT_THROW_MESSAGE((void)compute(EnvValues(std::nullopt, std::nullopt)), ConfigurationError,
                       "Malformed repositories:\n"
                       "Error parsing URL  (no protocol: )\n"
                       "Error parsing URL bad word (no protocol: bad word)");
}

TEST_F(DefaultRepositories, DatabaseErrorsAreRaisedWithTheirCause) {
  for (const std::string json : {"{not json", R"({"repositories": {"default": "central"}})"}) {
    SCOPED_TRACE(json);
    writeDb(json);
    // Caught by hand because the test looks inside: the cause must be kept, and the outer message
    // must equal the cause's.
    try {
      (void)compute(EnvValues(std::nullopt, std::nullopt));
      ADD_FAILURE() << "no error";
    } catch (const ConfigurationError& error) {
      ASSERT_NE(error.cause(), nullptr);
      EXPECT_EQ(std::string(error.what()), error.cause()->what());
    }
  }
  // A valid variable never opens the database.
  EXPECT_EQ(printed(compute(EnvValues("central", std::nullopt))),
            std::vector<std::string>{central()});
}

class DefaultMirrors : public DefaultRepositories {
 protected:
  EnvValues configDir() const { return EnvValues(dir_.path().string(), std::nullopt); }
};

TEST_F(DefaultMirrors, MirrorFilesOfTheSettings) {
  const std::string cwd = fs::current_path().string();
  const std::string inDir = (dir_.path() / "mirror.properties").string();
  struct Case {
    std::string name;
    EnvValues mirrors;
    EnvValues extra;
    std::vector<std::string> expected;
  };
  // The main file comes from the variable, then the property, then mirror.properties in the
  // configuration folder, and a named file is listed even when missing. An empty variable gives
  // way to the property for the main file. For the extra file it is taken as a path, and an empty
  // path made absolute is the current directory, so "/x" does not appear.
  const std::vector<Case> cases = {
      {"configuration directory",
       EnvValues(std::nullopt, std::nullopt),
       EnvValues(std::nullopt, std::nullopt),
       {"MirrorConfFile(" + inDir + ", true)"}},
      {"variable names a missing file",
       EnvValues("/nowhere/m.properties", "/p.properties"),
       EnvValues(std::nullopt, "/extra.properties"),
       {"MirrorConfFile(/nowhere/m.properties, true)", "MirrorConfFile(/extra.properties, true)"}},
      {"empty variable is unset",
       EnvValues("", "/p.properties"),
       EnvValues("", "/x"),
       {"MirrorConfFile(/p.properties, true)", "MirrorConfFile(" + cwd + ", true)"}},
      {"relative made absolute",
       EnvValues("rel.properties", std::nullopt),
       EnvValues(std::nullopt, std::nullopt),
       {"MirrorConfFile(" + cwd + "/rel.properties, true)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files;
    for (const auto& file : DarezevaEnv::defaultMirrorConfFiles(c.mirrors, c.extra, configDir()))
      files.push_back(file.toString());
    EXPECT_EQ(files, c.expected);
  }
}

TEST_F(DefaultMirrors, FilesFirstThenTheDatabase) {
  // b is written before a and comes out first: mirrors keep the order of the file. Entries without
  // a type become a TreeMirror.
  test_support::writeFile(dir_.path() / "mirror.properties",
                          "b.from=https://b\nb.to=https://mb\na.from=https://a\na.to=https://ma\n");
  const std::string extra = dir_.file("extra.properties");
  test_support::writeFile(extra, "x.from=https://x\nx.to=https://mx\nx.type=maven\n");
  // Entries read destination=source, the reverse of the printed order. One without a prefix
  // becomes a MavenMirror and "tree:" asks for a TreeMirror, so the default differs from that of
  // the files.
  writeDb(
      R"({"repositories": {"mirrors": ["https://m1=https://s1", "tree:https://m2=https://s2"]}})");
  const EnvValues none(std::nullopt, std::nullopt);
  EXPECT_EQ(printed(DarezevaEnv::defaultMirrors(none, EnvValues(extra, std::nullopt), config(),
                                                configDir())),
            (std::vector<std::string>{
                "TreeMirror(List(https://b), https://mb)",
                "TreeMirror(List(https://a), https://ma)",
                "MavenMirror(List(https://x), https://mx)",
                "MavenMirror(List(https://s1), https://m1)",
                "TreeMirror(List(https://s2), https://m2)",
            }));
  // A main file named by the variable hides the directories' files, even when missing.
  EXPECT_EQ(printed(DarezevaEnv::defaultMirrors(EnvValues(dir_.file("none"), std::nullopt), none,
                                                config(), configDir())),
            (std::vector<std::string>{
                "MavenMirror(List(https://s1), https://m1)",
                "TreeMirror(List(https://s2), https://m2)",
            }));
}

TEST_F(DefaultMirrors, BadMirrorsAreRaised) {
  const EnvValues none(std::nullopt, std::nullopt);
  // Naming a missing file keeps the configuration folder out of the lookup and adds no mirrors, so
  // the result rests on the database.
  const EnvValues noFiles(dir_.file("none"), std::nullopt);
  // Just the first fault is reported: "a=b" passes, "no-equals" is named and "also bad" is not
  // mentioned.
  writeDb(R"({"repositories": {"mirrors": ["a=b", "no-equals", "also bad"]}})");
  EXPECT_THROW_MESSAGE((void)DarezevaEnv::defaultMirrors(noFiles, none, config(), configDir()),
                       ConfigurationError,
                       "Malformed mirror: Invalid mirror definition 'no-equals', expected "
                       "'dest=source1;source2;...'");
  writeDb(R"({"repositories": {"mirrors": "a=b"}})");
  EXPECT_THROW((void)DarezevaEnv::defaultMirrors(noFiles, none, config(), configDir()),
               ConfigurationError);
  writeDb("{}");
  const std::string bad = dir_.file("bad.properties");
  // This entry has a destination but no source. A file that exists but is malformed throws,
  // although a missing one is passed over.
  test_support::writeFile(bad, "m.to=x\n");
  EXPECT_THROW_MESSAGE(
      (void)DarezevaEnv::defaultMirrors(EnvValues(bad, std::nullopt), none, config(), configDir()),
      paths::Mirror::MirrorPropertiesException, "Parsing " + bad);
}

}  // namespace
}  // namespace darezeva
