/*
 * Follows credential sources from their settings to the final list. Database records come first,
 * and after them either the sources of an explicit text or, when no text is set, the properties
 * files of the configuration directory. Most tests go through Home::sources, which gathers the
 * list inside a fresh home and returns printed forms, so order and fields are compared as plain
 * strings. Since printing masks passwords, the one check of a secret reads the database records
 * directly. Failures of paths, database and secrets are expected to surface while the list is
 * gathered.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "darezeva/cache/cache_env.h"
#include "darezeva/credentials/direct_credentials.h"
#include "darezeva/credentials/file_credentials.h"
#include "platform/file_uri.h"
#include "scala/cli/config/password_option.h"
#include "tests/darezeva/cache/linux_home.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using Opt = std::optional<std::string>;
using Texts = std::vector<std::string>;

// A fresh Linux home, and the credential sources of three readings as printed forms.
class Home : public fixtures::LinuxHome {
 public:
  // Only the text can come from both a variable and a property; the database file and the
  // directory are given as variables. A nullopt means unset, which is not the same as an empty
  // string.
  Texts sources(Opt text, Opt textProp, Opt configFile, Opt configDir = std::nullopt) const {
    Texts out;
    for (const auto& source : CacheEnv::defaultCredentials(
             util::EnvValues(std::move(text), std::move(textProp)),
             util::EnvValues(std::move(configFile), std::nullopt),
             util::EnvValues(std::move(configDir), std::nullopt), paths())) {
      if (const auto* direct = dynamic_cast<const credentials::DirectCredentials*>(source.get())) {
        out.push_back(direct->toString());
      } else if (const auto* file =
                     dynamic_cast<const credentials::FileCredentials*>(source.get())) {
        out.push_back(file->toString());
      } else {
        // An unknown kind of source leaves a mark in the list, so it causes a mismatch and is not
        // silently dropped.
        out.push_back("?");
      }
    }
    return out;
  }
};

// The printed true is the optional flag: these files may be missing without being an error.
std::string file(const fs::path& path) { return "FileCredentials(" + path.string() + ", true)"; }

// The four flags are optional, matchHost, httpsOnly and passOnRedirect, in that order; true, true,
// false, false are the defaults for a line of text. The masked password shows only that there is
// one.
constexpr const char* kAlice =
    "DirectCredentials(a.example, Some(alice), Some(****), None, true, true, false, false)";
constexpr const char* kBob =
    "DirectCredentials(b.example, Some(bob), Some(****), Some(R), true, true, false, false)";

TEST(CacheCredentials, WithoutATextTheConfigurationDirectoriesGiveTheirFiles) {
  Home home;
  // Naming a file that does not exist keeps the database out of the result.
  const fs::path none = home.path() / "no-db.json";
  // The per-user configuration directory, which does not exist.
  EXPECT_EQ(home.sources({}, {}, none.string()),
            (Texts{file(home.path() / ".config/darezeva/credentials.properties")}));

  const fs::path conf = home.path() / "conf";
  // This creates the folder for the files below and also a directory whose own name ends in
  // ".properties". It is expected in the result, since entries are picked by name and not by type.
  fs::create_directories(conf / "credentials" / "dir.properties");
  // Only a.properties and b.properties qualify here. The others start with a dot, have another
  // ending, or lack the dot before "properties".
  for (const std::string name : {"a.properties", "b.properties", ".hidden.properties", "c.txt",
                                 "properties", "d.properties.bak"}) {
    test_support::writeFile(conf / "credentials" / name, "");
  }
  const Texts sources = home.sources({}, {}, none.string(), conf.string());
  ASSERT_EQ(sources.size(), 4U);
  // This file was not created, yet it is listed, and ahead of the folder's entries.
  EXPECT_EQ(sources[0], file(conf / "credentials.properties"));
  // The folder's files come in the order the file system lists them.
  EXPECT_EQ(std::set<std::string>(sources.begin() + 1, sources.end()),
            (std::set<std::string>{file(conf / "credentials/a.properties"),
                                   file(conf / "credentials/b.properties"),
                                   file(conf / "credentials/dir.properties")}));
}

TEST(CacheCredentials, AnExplicitTextReplacesTheConfigurationDirectories) {
  Home home;
  const std::string none = (home.path() / "no-db.json").string();
  // The blank line and the indentation must be ignored. The user ends at the first colon, so bob's
  // password is "pw:with:colons".
  const std::string lines = "a.example alice:secret\n\n  b.example(R) bob:pw:with:colons\n";
  struct Case {
    Opt text, textProp;
    Texts sources;
  };
  // An empty variable still counts as a text: it hides the property and yields no sources. One
  // malformed line discards the whole text, including its two good lines. For a file path, leading
  // space separators are dropped but trailing ones stay part of the name, while a file URI is
  // decoded, so %20 becomes a blank.
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"", "a.example alice:secret", {}},
      {lines, {}, {kAlice, kBob}},
      {{}, lines, {kAlice, kBob}},
      {"a.example alice:secret", "b.example(R) bob:pw", {kAlice}},
      {lines + "not a credential\n", {}, {}},
      {"  /etc/creds.properties  ", {}, {file("/etc/creds.properties  ")}},
      {"\xe2\x80\x83\xe2\x80\xa8/etc/c.properties", {}, {file("/etc/c.properties")}},
      // A tab is no space separator: the text is a malformed credential line.
      {"\t/etc/c.properties", {}, {}},
      {"file:///etc/c%20d.properties", {}, {file("/etc/c d.properties")}},
      {" file:/etc/c.properties", {}, {file("/etc/c.properties")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("<unset>") + " / " + c.textProp.value_or("<unset>"));
    // A configuration directory is passed in each case, so an empty expected list also proves that
    // there is no fallback to it.
    EXPECT_EQ(home.sources(c.text, c.textProp, none, (home.path() / "conf").string()), c.sources);
  }
}

TEST(CacheCredentials, AFileTextThatIsNoLocalPathFails) {
  Home home;
  const std::string none = (home.path() / "no-db.json").string();
  // Without a slash after the scheme the URI is opaque and has no path to open.
  EXPECT_THROW_MESSAGE((void)home.sources("file:creds.properties", {}, none), std::invalid_argument,
                       "URI is not hierarchical");
  EXPECT_THROW_MESSAGE((void)home.sources("file://host/creds.properties", {}, none),
                       std::invalid_argument, "URI has an authority component");
  // Counting from zero, "file:" takes 0 to 4, the slash 5 and the letter 6, which puts the blank
  // at 7.
  EXPECT_THROW_MESSAGE((void)home.sources("file:/a b", {}, none), platform::UriSyntaxError,
                       "Illegal character in path at index 7: file:/a b");
}

TEST(CacheCredentials, TheDatabaseCredentialsComeFirst) {
  Home home;
  const fs::path db = home.path() / "config.json";
  // The second record sets all four flags against their defaults, which shows the order in which
  // they are printed. The "value:" prefix marks a literal and is not part of the secret, and an
  // empty password in the third record counts as none.
  test_support::writeFile(db, R"({"repositories": {"credentials": [
      {"host": "db.example", "user": "value:dora", "password": "value:s3cret"},
      {"host": "db2.example", "realm": "Nexus", "optional": false, "matchHost": false,
       "httpsOnly": true, "passOnRedirect": true},
      {"host": "db3.example", "password": ""}]}})");
  const std::string first =
      "DirectCredentials(db.example, Some(dora), Some(****), None, true, true, false, false)";
  const std::string second =
      "DirectCredentials(db2.example, None, None, Some(Nexus), false, false, true, true)";
  const std::string third =
      "DirectCredentials(db3.example, None, None, None, true, true, false, false)";
  EXPECT_EQ(home.sources("a.example alice:secret", {}, db.string()),
            (Texts{first, second, third, kAlice}));
  EXPECT_EQ(home.sources({}, {}, db.string(), (home.path() / "conf").string()),
            (Texts{first, second, third, file(home.path() / "conf/credentials.properties")}));

  const auto records = CacheEnv::credentialsFromConfig(db);
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(records[0].username(), Opt("dora"));
  ASSERT_TRUE(records[0].password().has_value());
  // The printed forms would show only "****", so the plain value is checked on the record itself.
  EXPECT_EQ(records[0].password()->value(), "s3cret");
}

TEST(CacheCredentials, TheDatabaseFileFollowsItsVariableThenPropertyThenTheDefault) {
  Home home;
  const auto files = [&home](Opt env, Opt prop) {
    return CacheEnv::defaultConfFiles(util::EnvValues(std::move(env), std::move(prop)),
                                      home.paths());
  };
  const fs::path fallback = home.path() / ".local/share/scalacli/secrets/config.json";
  EXPECT_EQ(files("/e.json", "/p.json"), std::vector<fs::path>{"/e.json"});
  // An empty variable counts as unset here and lets the property through, unlike the credentials
  // text, where it wins.
  EXPECT_EQ(files("", "/p.json"), std::vector<fs::path>{"/p.json"});
  EXPECT_EQ(files("", ""), std::vector<fs::path>{fallback});
  EXPECT_EQ(files({}, {}), std::vector<fs::path>{fallback});
  // A missing database is an ordinary state and gives no records, whereas a malformed one is an
  // error.
  EXPECT_TRUE(CacheEnv::credentialsFromConfig(home.path() / "missing.json").empty());
}

TEST(CacheCredentials, AnUnreadableDatabaseFailsWithItsFormatError) {
  Home home;
  const fs::path db = home.path() / "config.json";
  test_support::writeFile(db, "{not json");
  try {
    (void)home.sources({}, {}, db.string());
    ADD_FAILURE() << "no error";
  } catch (const ConfigCredentialsError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Error parsing config DB")) << e.what();
    // The cause is dereferenced next, so a null one must end the test here.
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(std::string(e.cause()->what()), e.what());
  }
  // Well-formed JSON can fail too: this record has a user but no host.
  test_support::writeFile(db, R"({"repositories": {"credentials": [{"user": "value:u"}]}})");
  EXPECT_THROW_MESSAGE((void)home.sources({}, {}, db.string()), ConfigCredentialsError,
                       "Error parsing repositories.credentials value");
  // A secret is produced when the list is gathered, and its failure is raised.
  test_support::writeFile(
      db,
      R"({"repositories": {"credentials": [{"host": "h", "password": "env:DAREZEVA_TEST_NEVER_SET"}]}})");
  // The "env:" form names a variable to read the password from. The check holds only while that
  // variable is unset in the test's environment.
  EXPECT_THROW_MESSAGE((void)home.sources({}, {}, db.string()),
                       scala::cli::config::PasswordOptionError,
                       "Error: environment variable DAREZEVA_TEST_NEVER_SET not set");
}

// A plain, case-sensitive prefix check that trims nothing: " /x" is refused although a credentials
// text may begin with blanks, so those must be removed before the call. "files" fails for want of
// the colon.
TEST(CacheCredentials, PropFilesStartWithASlashOrFile) {
  for (const std::string text : {"/x", "file:x", "file:/x", "/"})
    EXPECT_TRUE(CacheEnv::isPropFile(text)) << text;
  for (const std::string text : {"", " /x", "FILE:/x", "x/", "files"})
    EXPECT_FALSE(CacheEnv::isPropFile(text)) << text;
}

}  // namespace
}  // namespace darezeva::cache
