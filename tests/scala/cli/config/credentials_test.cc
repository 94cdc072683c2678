/*
 * Checks how the two credentials keys decode a JSON array into records, mostly by comparing one
 * printed string per case. Decoding has two stages: the JSON is read into a form whose user and
 * password are still text, and credentials() then parses these into password options. A fault in
 * the first stage ends the read with a single reader error, whereas faults in the second are
 * gathered over the whole array and joined into one message. Literal secrets print as **** in
 * records, and rejected texts are left out of the messages.
 */
#include "scala/cli/config/credentials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/util/json_tokenizer.h"
#include "scala/cli/config/config_db.h"
#include "scala/cli/config/keys.h"

namespace scala::cli::config {
namespace {

using darezeva::util::JsonReadError;

constexpr std::string_view kNoPrefix = "Malformed password value (expected \"value:password\")";

// The message start for one field of one kind of credentials; the three escaped bytes are the
// UTF-8 form of the ellipsis character.
std::string malformed(std::string_view type, std::string_view field) {
  return "Malformed " + std::string(type) + " credentials " + std::string(field) +
         " value (expected 'value:\xE2\x80\xA6', or 'file:/path', or 'env:ENV_VAR_NAME')";
}

// The decoded records printed one after the other, or the entry error's message (and the
// reason of the reader's error behind it).
template <class T>
std::string decoded(const TypedKey<std::vector<T>>& key, std::string_view bytes) {
  const auto parsed = key.parse(bytes);
  if (!parsed) {
    std::string out = parsed.error()->what();
    // Faults in a password option carry no reader error as their cause, so for them the message
    // stands alone without the " | " part.
    if (const auto* reader = dynamic_cast<const JsonReadError*>(parsed.error()->cause().get())) {
      out += " | " + std::string(reader->reason());
    }
    return out;
  }
  std::string out;
  // The separator goes before each record but the first, so an empty list prints as an empty
  // string.
  for (const T& record : *parsed) out += (out.empty() ? "" : " ") + record.toString();
  return out;
}

TEST(RepositoryCredentials, RecordsDecodeInArrayOrder) {
  const Key::RepositoryCredentialsEntry& key = Keys::table().repositoriesCredentials;
  // The printed fields are host, user, password, realm, optional, matchHost, httpsOnly and
  // passOnRedirect, whatever order the JSON uses. Null and an absent member both become None, and
  // so does an empty password. Unknown names are skipped with any value, even when repeated, and
  // names are case-sensitive, so "Host" is just another unknown one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", ""},
      {" [ ] ", ""},
      {R"([{"host": "repo.example.org"}])",
       "RepositoryCredentials(repo.example.org,None,None,None,None,None,None,None)"},
      {R"([{"passOnRedirect": false, "httpsOnly": true, "matchHost": null, "optional": false,
           "realm": "Nexus", "password": "env:REPO_PW", "user": "value:alice", "host": "h"}])",
       "RepositoryCredentials(h,Some(Value(****)),Some(Env(REPO_PW)),Some(Nexus),Some(false),None,"
       "Some(true),Some(false))"},
      {R"([{"host": "a", "user": null, "password": null, "realm": null, "optional": null},
          {"host": "b", "password": "file:/run/pw"}, {"host": "c", "password": ""}])",
       "RepositoryCredentials(a,None,None,None,None,None,None,None) "
       "RepositoryCredentials(b,None,Some(File(/run/pw)),None,None,None,None,None) "
       "RepositoryCredentials(c,None,None,None,None,None,None,None)"},
      {R"([{"host": "h", "other": {"a": [1]}, "n": 5, "list": [], "other": "again", "Host": 1}])",
       "RepositoryCredentials(h,None,None,None,None,None,None,None)"},
      {R"([{"host": "h", "user": "command:pass show repo", "password": "value:hunter2"}])",
       "RepositoryCredentials(h,Some(Command(List(pass, show, repo))),Some(Value(****)),None,None,"
       "None,None,None)"},
  };
  for (const auto& [bytes, records] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(decoded(key, bytes), records);
  }
}

TEST(RepositoryCredentials, ReadingErrorsFailTheWholeList) {
  const Key::RepositoryCredentialsEntry& key = Keys::table().repositoriesCredentials;
  // One bad element fails the list even after good ones. A null host is a type error, unlike an
  // absent host, which is reported as missing. A known name may appear only once: the repetition
  // is an error even if the first value was null or both values are equal.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([{"user": "value:u"}])", "missing required field \"host\""},
      {R"([{"host": "h"}, {}])", "missing required field \"host\""},
      {R"([{"host": null}])", "expected a string"},
      {R"([{"host": 1}])", "expected a string"},
      {R"([null])", "expected '{'"},
      {R"([{"host": "h"}, 1])", "expected '{'"},
      {R"([{"host": "h", "user": 1}])", "expected a string or null"},
      {R"([{"host": "h", "realm": ["r"]}])", "expected a string or null"},
      {R"([{"host": "h", "optional": "true"}])", "expected true, false or null"},
      {R"([{"host": "h", "httpsOnly": 1}])", "expected true, false or null"},
      {R"([{"host": "h", "password": "value:a", "password": "value:b"}])",
       "duplicate key \"password\""},
      {R"([{"host": "h", "password": null, "password": "value:b"}])", "duplicate key \"password\""},
      {R"([{"host": "a", "host": "b"}])", "duplicate key \"host\""},
      {R"([{"host": "h", "matchHost": true, "matchHost": true}])", "duplicate key \"matchHost\""},
      {R"([{"host": "h" "user": "value:u"}])", "expected '}' or ','"},
      {R"([{"host": "h"} {"host": "i"}])", "expected ']' or ','"},
      {R"([{"host": "h"}] x)", "expected end of input"},
      {R"({"host": "h"})", "expected '[' or null"},
  };
  for (const auto& [bytes, reason] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(decoded(key, bytes), "Error parsing config JSON | " + reason);
  }
}

TEST(RepositoryCredentials, MalformedPasswordOptionsAreReportedTogether) {
  const Key::RepositoryCredentialsEntry& key = Keys::table().repositoriesCredentials;
  // The tail after the colon is the password parser's own message, which names the expected syntax
  // but not the text it was given.
  const std::string user = malformed("repository", "user") + ": " + std::string(kNoPrefix);
  const std::string password = malformed("repository", "password") + ": " + std::string(kNoPrefix);
  // An empty user is an error, although an empty password is not. In the third case the faults of
  // the first and last elements are listed together, without saying which element each came from.
  // In the last case the byte position counts within the text after "command:", so in ["a" 1] the
  // digit is byte 5.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([{"host": "h", "user": ""}])", "Malformed entry repositories.credentials, " + user},
      {R"([{"host": "h", "user": "alice", "password": "hunter2"}])",
       "Malformed entry repositories.credentials, " + user + ", " + password},
      {R"([{"host": "a", "user": "alice"}, {"host": "ok"}, {"host": "b", "password": "hunter2"}])",
       "Malformed entry repositories.credentials, " + user + ", " + password},
      {R"([{"host": "h", "password": "command:[\"a\" 1]"}])",
       "Malformed entry repositories.credentials, " + malformed("repository", "password") +
           ": Error decoding password command: expected ']' or ',' at byte 5"},
  };
  for (const auto& [bytes, message] : cases) {
    SCOPED_TRACE(bytes);
    const std::string error = decoded(key, bytes);
    EXPECT_EQ(error, message);
    EXPECT_EQ(error.find("hunter2"), std::string::npos);
    EXPECT_EQ(error.find("alice"), std::string::npos);
  }
}

TEST(RepositoryCredentials, ConversionOfOneElement) {
  // Builds the intermediate form directly, without JSON, to test the conversion step alone.
  const RepositoryCredentialsAsJson form({.host = "h",
                                          .user = "value:alice",
                                          .password = "",
                                          .realm = "R",
                                          .optional = true,
                                          .httpsOnly = false});
  const auto record = form.credentials();
  ASSERT_TRUE(record);
  // The expected record names no password because the empty one in the form is treated as not set.
  // The optional fields left out here have to be empty in the result too.
  EXPECT_EQ(*record,
            RepositoryCredentials({.host = "h",
                                   .user = PasswordOption::Value{Secret("alice")},
                                   .realm = "R",
                                   .optional = true,
                                   .httpsOnly = false}));
  // get() hands out the actual text, which the printed form hides.
  EXPECT_EQ(record->user()->get().value(), "alice");
  EXPECT_EQ(form.malformedMessage("user"), malformed("repository", "user"));

  // A bad user does not stop the password from being checked, so both messages come back, user
  // first.
  const RepositoryCredentialsAsJson bad({.host = "h", .user = "", .password = "x"});
  EXPECT_EQ(bad.credentials().error(),
            (std::vector<std::string>{
                malformed("repository", "user") + ": " + std::string(kNoPrefix),
                malformed("repository", "password") + ": " + std::string(kNoPrefix)}));
}

TEST(PublishCredentials, TheirOwnFormAndMessages) {
  const Key::PublishCredentialsEntry& key = Keys::table().publishCredentials;
  // "optional" is no field of publish credentials, so the number 5 is skipped here, while
  // repository credentials reject a number in that place.
  EXPECT_EQ(
      decoded(key, R"([{"host": "s01.example.org", "user": "env:U", "password": "value:p",
                             "realm": "R", "httpsOnly": false, "optional": 5}])"),
      "PublishCredentials(s01.example.org,Some(Env(U)),Some(Value(****)),Some(R),Some(false))");
  EXPECT_EQ(decoded(key, R"([{"host": "h", "user": "u", "password": "p"}])"),
            "Malformed entry publish.credentials, " + malformed("publish", "user") + ": " +
                std::string(kNoPrefix) + ", " + malformed("publish", "password") + ": " +
                std::string(kNoPrefix));
  // Repeated names are refused in this form as well, provided the form knows them.
  EXPECT_EQ(decoded(key, R"([{"host": "h", "httpsOnly": true, "httpsOnly": false}])"),
            "Error parsing config JSON | duplicate key \"httpsOnly\"");
  EXPECT_EQ(PublishCredentialsAsJson::credentialsType(), "publish");
  EXPECT_EQ(RepositoryCredentialsAsJson::credentialsType(), "repository");
}

TEST(RepositoryCredentials, ADuplicatedPasswordIsAnErrorWhereTheDatabaseKeepsTheLaterName) {
  // The proxy password consists of object members that the database flattens, so the later one
  // replaces the earlier. The credentials array is kept as a raw leaf with both members in it, and
  // the repetition surfaces only when the key decodes it.
  const ConfigDb db = ConfigDb::apply(R"({
    "httpProxy": {"password": "value:first", "password": "value:second"},
    "repositories": {"credentials": [
      {"host": "h", "password": "value:first", "password": "value:second"}]}})")
                          .value();
  EXPECT_EQ(db.get(Keys::table().httpProxyPassword).value(),
            PasswordOption(PasswordOption::Value{Secret("second")}));
  const auto credentials = db.get(Keys::table().repositoriesCredentials);
  ASSERT_FALSE(credentials);
  EXPECT_STREQ(credentials.error().what(), "Error parsing repositories.credentials value");
  const auto* entry = dynamic_cast<const Key::JsonReaderError*>(credentials.error().cause().get());
  ASSERT_NE(entry, nullptr);
  // The position counts from the opening bracket of the array, not from the start of the document.
  // The line break and six blanks put the brace at byte 8, and the second "password" begins at
  // byte 49.
  EXPECT_STREQ(entry->cause()->what(), "duplicate key \"password\" at byte 49");
}

}  // namespace
}  // namespace scala::cli::config
