/*
 * Pins the table of configuration keys and checks how each basic kind of key decodes the raw bytes
 * of its value. The table test compares names, kinds, levels and order row by row; the kind tests
 * then take one string, boolean, string list and password key from the same shared table. parse
 * gives either a value or an error object, whose dynamic type separates JSON of the wrong shape
 * (JsonReaderError) from a well-formed string that the key cannot interpret (MalformedValue). The
 * last test builds errors directly to fix their wording and the masking of password values.
 */
#include "scala/cli/config/key.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "darezeva/util/json_tokenizer.h"
#include "scala/cli/config/keys.h"
#include "tests/support/concurrency.h"

namespace scala::cli::config {
namespace {

using commands::SpecificationLevel;
using darezeva::util::JsonReadError;

// Tells the kind from the object's dynamic type. A type without a branch gives "?", which matches
// no row of the table, so a new kind of key needs a branch here as well as its row.
std::string kindOf(const Key& key) {
  if (dynamic_cast<const Key::StringEntry*>(&key)) return "string";
  if (dynamic_cast<const Key::BooleanEntry*>(&key)) return "boolean";
  if (dynamic_cast<const Key::StringListEntry*>(&key)) return "string list";
  if (dynamic_cast<const Key::PasswordEntry*>(&key)) return "password";
  if (dynamic_cast<const Key::RepositoryCredentialsEntry*>(&key)) return "repository credentials";
  if (dynamic_cast<const Key::PublishCredentialsEntry*>(&key)) return "publishing credentials";
  return "?";
}

// The message of an entry error, and, for a reader error, the reason of its cause.
template <class T>
std::string errorOf(const TypedKey<T>& key, std::string_view bytes) {
  const typename TypedKey<T>::Parsed parsed = key.parse(bytes);
  if (parsed) return "no error";
  std::string out = parsed.error()->what();
  // A MalformedValue may have no cause at all; the cast then gives null and the message is
  // returned alone.
  if (const auto* reader = dynamic_cast<const JsonReadError*>(parsed.error()->cause().get())) {
    out += " | " + std::string(reader->reason());
  }
  return out;
}

TEST(Keys, TheTableHoldsEveryKeyInOrder) {
  // One expected key. The full name is normally the prefix parts and the name joined by dots, so
  // {"publish", "user"} and "email" give publish.user.email. "java.properties" has an empty
  // prefix, and its dot belongs to the name itself.
  struct Row {
    std::string fullName;
    std::vector<std::string> prefix;
    std::string name;
    std::string kind;
    SpecificationLevel level;
  };
  // Rows are matched by position, so a key added to the table needs its row at the same place, not
  // merely somewhere in the list.
  const std::vector<Row> rows = {
      {"publish.user.name",
       {"publish", "user"},
       "name",
       "string",
       SpecificationLevel::EXPERIMENTAL},
      {"publish.user.email",
       {"publish", "user"},
       "email",
       "string",
       SpecificationLevel::EXPERIMENTAL},
      {"publish.user.url", {"publish", "user"}, "url", "string", SpecificationLevel::EXPERIMENTAL},
      {"github.token", {"github"}, "token", "password", SpecificationLevel::EXPERIMENTAL},
      {"pgp.secret-key", {"pgp"}, "secret-key", "password", SpecificationLevel::EXPERIMENTAL},
      {"pgp.secret-key-password",
       {"pgp"},
       "secret-key-password",
       "password",
       SpecificationLevel::EXPERIMENTAL},
      {"pgp.public-key", {"pgp"}, "public-key", "password", SpecificationLevel::EXPERIMENTAL},
      {"actions", {}, "actions", "boolean", SpecificationLevel::IMPLEMENTATION},
      {"interactive", {}, "interactive", "boolean", SpecificationLevel::IMPLEMENTATION},
      {"power", {}, "power", "boolean", SpecificationLevel::MUST},
      {"suppress-warning.directives-in-multiple-files",
       {"suppress-warning"},
       "directives-in-multiple-files",
       "boolean",
       SpecificationLevel::IMPLEMENTATION},
      {"suppress-warning.outdated-dependencies-files",
       {"suppress-warning"},
       "outdated-dependencies-files",
       "boolean",
       SpecificationLevel::IMPLEMENTATION},
      {"suppress-warning.experimental-features",
       {"suppress-warning"},
       "experimental-features",
       "boolean",
       SpecificationLevel::IMPLEMENTATION},
      {"suppress-warning.deprecated-features",
       {"suppress-warning"},
       "deprecated-features",
       "boolean",
       SpecificationLevel::IMPLEMENTATION},
      {"httpProxy.address", {"httpProxy"}, "address", "string", SpecificationLevel::RESTRICTED},
      {"httpProxy.user", {"httpProxy"}, "user", "password", SpecificationLevel::RESTRICTED},
      {"httpProxy.password", {"httpProxy"}, "password", "password", SpecificationLevel::RESTRICTED},
      {"repositories.mirrors",
       {"repositories"},
       "mirrors",
       "string list",
       SpecificationLevel::RESTRICTED},
      {"repositories.default",
       {"repositories"},
       "default",
       "string list",
       SpecificationLevel::RESTRICTED},
      {"java.properties", {}, "java.properties", "string list", SpecificationLevel::SHOULD},
      {"interactive-was-suggested",
       {},
       "interactive-was-suggested",
       "boolean",
       SpecificationLevel::IMPLEMENTATION},
      {"repositories.credentials",
       {"repositories"},
       "credentials",
       "repository credentials",
       SpecificationLevel::RESTRICTED},
      {"publish.credentials",
       {"publish"},
       "credentials",
       "publishing credentials",
       SpecificationLevel::EXPERIMENTAL},
  };
  const std::vector<const Key*> keys = Keys::table().all();
  // This has to stop the test on a mismatch, because the loop indexes both lists with the row
  // count and would run past the end of a shorter key list.
  ASSERT_EQ(keys.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].fullName);
    EXPECT_EQ(keys[i]->fullName(), rows[i].fullName);
    EXPECT_EQ(keys[i]->prefix(), rows[i].prefix);
    EXPECT_EQ(keys[i]->name(), rows[i].name);
    EXPECT_EQ(kindOf(*keys[i]), rows[i].kind);
    EXPECT_EQ(keys[i]->specificationLevel(), rows[i].level);
    // The loop only requires some description; the exact wording is checked below for a few keys.
    EXPECT_FALSE(keys[i]->description().empty());
  }
  const Keys& table = Keys::table();
  EXPECT_EQ(table.power.description(),
            "Globally enables power mode (the '--power' launcher flag).");
  EXPECT_EQ(table.repositoriesCredentials.description(),
            "Repository credentials, syntax: repositoryAddress value:user value:password [realm]");
  EXPECT_TRUE(table.repositoriesMirrors.description().starts_with(
      "Repository mirrors, syntax: repositories.mirrors maven:*=https://"));
  EXPECT_TRUE(table.repositoriesMirrors.description().ends_with("/maven"));
  EXPECT_TRUE(
      table.repositoriesDefault.description().starts_with("Default repository, syntax: https://"));
  EXPECT_EQ(toString(SpecificationLevel::RESTRICTED), "RESTRICTED");
}

TEST(Keys, TheTableIsCreatedOnceForAllThreads) {
  std::vector<const Keys*> seen(8);
  // Each thread writes its own slot, so the vector needs no lock. Equal addresses show that all
  // threads got the same instance, even if they raced for the first call.
  test_support::runConcurrently(8, [&](int i) { seen[i] = &Keys::table(); });
  for (const Keys* keys : seen) EXPECT_EQ(keys, seen[0]);
}

TEST(KeyKinds, StringKeysDecodeJsonStrings) {
  const Key::StringEntry& key = Keys::table().httpProxyAddress;
  EXPECT_EQ(key.parse(R"( "http://h:1\u002fx\t" )").value(), "http://h:1/x\t");
  // A string key takes neither null nor an empty input as "not set", and anything after the first
  // string is an error rather than being ignored.
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"null", "expected a string"},    {"1", "expected a string"},
      {"[\"a\"]", "expected a string"}, {"\"a\" \"b\"", "expected end of input"},
      {"", "expected a string"},
  };
  for (const auto& [bytes, reason] : errors) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(errorOf(key, bytes), "Error parsing config JSON | " + reason);
  }
}

TEST(KeyKinds, BooleanKeysDecodeOnlyTrueAndFalse) {
  const Key::BooleanEntry& key = Keys::table().power;
  EXPECT_EQ(key.parse("true").value(), true);
  EXPECT_EQ(key.parse(" false\n").value(), false);
  // The reasons differ, so only the common start of the message is compared: "true x" fails after
  // a good value, the others at the value itself. Case matters, and neither a quoted "true" nor
  // the number 1 is converted.
  for (const std::string bytes : {"TRUE", "\"true\"", "1", "[true]", "null", "true x"}) {
    SCOPED_TRACE(bytes);
    const std::string error = errorOf(key, bytes);
    EXPECT_TRUE(error.starts_with("Error parsing config JSON | ")) << error;
    const auto parsed = key.parse(bytes);
    ASSERT_FALSE(parsed);
    // The type is checked besides the text, since callers can tell the error classes apart only by
    // a cast.
    EXPECT_NE(dynamic_cast<const Key::JsonReaderError*>(parsed.error().get()), nullptr);
  }
}

TEST(KeyKinds, StringListKeysDecodeArraysOfStrings) {
  const Key::StringListEntry& key = Keys::table().repositoriesDefault;
  using List = std::vector<std::string>;
  // Null in place of the whole list reads as an empty list, but null as an element is an error.
  // Order and duplicates are kept as written.
  EXPECT_EQ(key.parse("[]").value(), List());
  EXPECT_EQ(key.parse("null").value(), List());
  EXPECT_EQ(key.parse(R"([ "ivy2Local", "central", "ivy2Local" ])").value(),
            (List{"ivy2Local", "central", "ivy2Local"}));
  const std::vector<std::pair<std::string, std::string>> errors = {
      {R"(["a" "b"])", "expected ']' or ','"}, {R"(["a", 1])", "expected a string"},
      {R"(["a", null])", "expected a string"}, {R"("a")", "expected '[' or null"},
      {R"(["a"],)", "expected end of input"},
  };
  for (const auto& [bytes, reason] : errors) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(errorOf(key, bytes), "Error parsing config JSON | " + reason);
  }
}

TEST(KeyKinds, PasswordKeysNeverRepeatTheTextTheyCannotDecode) {
  const Key::PasswordEntry& key = Keys::table().httpProxyPassword;
  // The prefix selects the kind of option: "value:" holds the secret itself, while "env:" holds
  // only the name of a variable.
  EXPECT_EQ(key.parse(R"("value:s3cret")").value(),
            PasswordOption(PasswordOption::Value{Secret("s3cret")}));
  EXPECT_EQ(key.parse(R"("env:PROXY_PW")").value(),
            PasswordOption(PasswordOption::Env{"PROXY_PW"}));

  // This is a correct JSON string without a prefix, so reading succeeds and the failure is a
  // MalformedValue instead of a reader error.
  const auto parsed = key.parse(R"("s3cret")");
  ASSERT_FALSE(parsed);
  const auto* malformed = dynamic_cast<const Key::MalformedValue*>(parsed.error().get());
  ASSERT_NE(malformed, nullptr);
  EXPECT_STREQ(malformed->what(),
               "Malformed value '****' for the 'httpProxy.password' entry. "
               "Malformed password value (expected \"value:password\")");
  // The stored inputs are masked as well as the message, so code that prints them shows no more
  // than the message does.
  EXPECT_EQ(malformed->inputs(), std::vector<std::string>{"****"});
  EXPECT_EQ(malformed->keyFullName(), "httpProxy.password");
  EXPECT_EQ(malformed->cause(), nullptr);

  // The byte position counts in the text after "command:", so in [1] the digit is byte 1. The
  // reader's reason is already part of this message, and therefore no " | " part follows.
  EXPECT_EQ(errorOf(key, R"("command:[1]")"),
            "Malformed value '****' for the 'httpProxy.password' entry. "
            "Error decoding password command: expected a string at byte 1");
  // A number fails while the JSON is being read, before any password syntax is looked at, so the
  // message does not name the key.
  EXPECT_EQ(errorOf(key, "42"), "Error parsing config JSON | expected a string");
}

TEST(EntryErrors, MalformedValueAndEntryMessages) {
  const Key::StringEntry& text = Keys::table().publishUserUrl;
  // One input gives "Malformed value", several give "Malformed values" with each one quoted. An
  // expectation follows after a comma, a free message after a full stop.
  EXPECT_STREQ(Key::MalformedValue::expecting(text, {"x"}, "an absolute URL").what(),
               "Malformed value 'x' for the 'publish.user.url' entry, expected an absolute URL");
  EXPECT_STREQ(Key::MalformedValue::withMessage(text, {"a", "b"}, "Not two").what(),
               "Malformed values 'a', 'b' for the 'publish.user.url' entry. Not two");
  EXPECT_EQ(Key::MalformedValue::expecting(text, {"x"}, "y").inputs(),
            std::vector<std::string>{"x"});
  // The key decides on the masking: the inputs "a" and "b" are printed for a string key but hidden
  // for a password key, where only their number still shows.
  EXPECT_STREQ(Key::MalformedValue::expecting(Keys::table().githubToken, {"a", "b"}, "one").what(),
               "Malformed values '****', '****' for the 'github.token' entry, expected one");
  // An entry error joins its messages with commas and does not repeat any inputs.
  EXPECT_STREQ(Key::MalformedEntry(Keys::table().publishCredentials, {"m1", "m2"}).what(),
               "Malformed entry publish.credentials, m1, m2");
}

}  // namespace
}  // namespace scala::cli::config
