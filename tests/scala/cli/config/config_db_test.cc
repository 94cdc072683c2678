/*
 * Checks how ConfigDb flattens a JSON object into sorted pairs of full name and raw value bytes,
 * and how typed keys decode those bytes later. Since apply leaves the leaves undecoded, a value of
 * the wrong type is accepted there and fails only in get. Broken JSON comes back as a
 * ConfigDbFormatError that wraps the reader's error, a path with nothing behind it counts as an
 * empty database, and a path that cannot be read throws IoError. Small helpers reduce each outcome
 * to a plain value, so that most rules can be stated as tables of cases.
 */
#include "scala/cli/config/config_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "darezeva/util/json_tokenizer.h"
#include "platform/io_error.h"
#include "scala/cli/config/keys.h"
#include "scala/cli/config/raw_json.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace scala::cli::config {
namespace {

using darezeva::util::JsonReadError;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Copies the entries into a plain vector in the database's own order, so that they compare
// directly with a braced list.
Entries entriesOf(const ConfigDb& db) { return Entries(db.entries().begin(), db.entries().end()); }

Entries read(std::string_view content) {
  std::expected<ConfigDb, ConfigDb::ConfigDbFormatError> db = ConfigDb::apply(content, "/c.json");
  if (!db) {
    // The empty list returned below also stands for a valid empty database, so the recorded
    // failure is what tells the two apart.
    ADD_FAILURE() << db.error().what();
    return {};
  }
  return entriesOf(*db);
}

// "message | reason of the reader's error" of a content that is no database.
std::string failure(std::string_view content, const std::optional<std::string>& path = "/c.json") {
  std::expected<ConfigDb, ConfigDb::ConfigDbFormatError> db = ConfigDb::apply(content, path);
  if (db) return "no error";
  // A dynamic_cast of a null pointer gives null, so an absent cause and a cause of another type
  // both print as "no cause".
  const auto* cause = dynamic_cast<const JsonReadError*>(db.error().cause().get());
  return std::string(db.error().what()) + " | " +
         (cause ? std::string(cause->reason()) : "no cause");
}

// An object of `count` distinct members: members(2) is {"k0":0,"k1":0}.
std::string members(int count, std::string_view value = "0") {
  std::string out = "{";
  for (int i = 0; i < count; ++i) {
    out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::string(value);
  }
  return out + "}";
}

TEST(ConfigDb, KeepsTheBytesOfEveryLeafUnderItsFullName) {
  // Names are decoded but values keep their source bytes, inner spaces and escapes included. Nulls
  // and empty objects leave no entry at any depth, while an empty array does. A repeated member
  // replaces the whole earlier one: of {"a": {"x": 1}, "a": {"y": 2}} only a.y remains, and a.x is
  // dropped rather than merged.
  const std::vector<std::pair<std::string, Entries>> cases = {
      {"null", {}},
      {" \n{}\t", {}},
      {R"({"repositories": {"default": [ "ivy2Local",  "central" ]}})",
       {{"repositories.default", R"([ "ivy2Local",  "central" ])"}}},
      {R"({"repositories.default": [ "ivy2Local",  "central" ]})",
       {{"repositories.default", R"([ "ivy2Local",  "central" ])"}}},
      {R"({"a": {}, "b": null, "c": {"d": null}, "e": {"f": {}}})", {}},
      {R"({"a": {"b": {"c": 1}}})", {{"a.b.c", "1"}}},
      {R"({"a.b": {"c.d": true}})", {{"a.b.c.d", "true"}}},
      {R"({"a": 1, "a": 2})", {{"a", "2"}}},
      {R"({"a": {"x": 1}, "a": {"y": 2}})", {{"a.y", "2"}}},
      {R"({"s": "a\u0041\\n\"q\""})", {{"s", R"("a\u0041\\n\"q\"")"}}},
      {R"({"a\u002eb": 1, "\u00e9": 2})", {{"a.b", "1"}, {"\xC3\xA9", "2"}}},
      {R"({"n": -1.50E+3, "t": true, "f": false})",
       {{"f", "false"}, {"n", "-1.50E+3"}, {"t", "true"}}},
      {R"({"a": [1, {"b": 2}, null]})", {{"a", R"([1, {"b": 2}, null])"}}},
      {R"({"a": {"b": "x", "c": [ ]}, "d": ""})",
       {{"a.b", "\"x\""}, {"a.c", "[ ]"}, {"d", "\"\""}}},
      // A flat and a nested member that spell one full name: the later in the file wins.
      {R"({"a.b": 1, "a": {"b": 2}})", {{"a.b", "2"}}},
      {R"({"a": {"b": 2}, "a.b": 1})", {{"a.b", "1"}}},
  };
  for (const auto& [content, entries] : cases) {
    SCOPED_TRACE(content);
    EXPECT_EQ(read(content), entries);
  }
}

TEST(ConfigDb, ContentThatIsNoDatabaseIsAFormatError) {
  // The last rows put the fault inside a leaf, which shows that values are checked for correct
  // JSON even though they are stored undecoded.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "expected '{' or null"},
      {"  \n", "expected '{' or null"},
      {"[]", "expected '{' or null"},
      {"\"text\"", "expected '{' or null"},
      {"true", "expected '{' or null"},
      {"{} x", "expected end of input"},
      {"{}{}", "expected end of input"},
      {"null null", "expected end of input"},
      {R"({"a": 1 "b": 2})", "expected '}' or ','"},
      {R"({"a": [1 2]})", "expected ']' or ','"},
      {R"({"a": })", "expected a value"},
      {R"({"a": "x)", "unterminated string"},
      {"{\"a\": \"\xFF\"}", "malformed UTF-8 in a string"},
      {"{\"\xFF\": 1}", "malformed UTF-8 in a string"},
      {R"({"a": 01})", "leading zero in a number"},
      {R"({"a": {"b": 1,}})", "expected a member name"},
  };
  for (const auto& [content, reason] : cases) {
    SCOPED_TRACE(content);
    EXPECT_EQ(failure(content), "Error parsing config DB /c.json | " + reason);
  }
  // Without a path the message simply leaves it out, with no gap or placeholder.
  EXPECT_EQ(failure("[]", std::nullopt), "Error parsing config DB | expected '{' or null");
}

TEST(ConfigDb, TopLevelHoldsAtMost1024MembersCountingRepeatedNames) {
  EXPECT_EQ(read(members(1024)).size(), 1024u);
  EXPECT_EQ(failure(members(1025)), "Error parsing config DB /c.json | too many map inserts");
  // Only one entry would remain of these 1025 members, yet they fail: the limit counts insertions,
  // not distinct names.
  std::string repeated = "{";
  for (int i = 0; i < 1025; ++i) repeated += i ? ",\"same\":0" : "\"same\":0";
  EXPECT_EQ(failure(repeated + "}"), "Error parsing config DB /c.json | too many map inserts");
}

TEST(ConfigDb, ANestedObjectOverTheLimitIsKeptWholeAsALeaf) {
  const std::string big = members(1025);
  // "big" exceeds the limit and stays a single entry, while "ok" has exactly 1024 members and is
  // flattened to ok.k0.x up to ok.k1023.x, hence 1 + 1024.
  EXPECT_EQ(read("{\"big\": " + big + ", \"ok\": " + members(1024, "{\"x\":1}") + "}").size(),
            1u + 1024u);
  EXPECT_EQ(read("{\"big\": " + big + "}"), (Entries{{"big", big}}));
}

TEST(ConfigDb, DeepNestingIsAClearError) {
  // Wraps `leaf` in `depth` objects: nested(2, "1") is {"a":{"a":1}}.
  const auto nested = [](int depth, std::string_view leaf) {
    std::string out;
    for (int i = 0; i < depth; ++i) out += "{\"a\":";
    out += leaf;
    for (int i = 0; i < depth; ++i) out += "}";
    return out;
  };
  for (const std::string_view leaf : {"1", "[[[[[[[[[[1]]]]]]]]]]"}) {
    SCOPED_TRACE(leaf);
    EXPECT_EQ(failure(nested(10000, leaf)),
              "Error parsing config DB /c.json | nesting deeper than 256 levels");
  }
  // Arrays count towards the same depth limit, although they are kept as leaves and never
  // flattened.
  EXPECT_EQ(failure("{\"a\":" + std::string(10000, '[') + std::string(10000, ']') + "}"),
            "Error parsing config DB /c.json | nesting deeper than 256 levels");
  // 255 objects are still accepted, and the full name is then 255 times "a" joined by 254 dots.
  std::string name;
  for (int i = 0; i < 255; ++i) name += i ? ".a" : "a";
  EXPECT_EQ(read(nested(255, "1")), (Entries{{name, "1"}}));
}

TEST(ConfigDb, OpenReadsTheFileAnewEachTime) {
  test_support::ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  test_support::writeFile(path, R"({"httpProxy": {"address": "http://proxy:3128"}})");
  std::expected<ConfigDb, ConfigDb::ConfigDbFormatError> first = ConfigDb::open(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(entriesOf(*first), (Entries{{"httpProxy.address", "\"http://proxy:3128\""}}));

  test_support::writeFile(path, "{\"power\": true}");
  std::expected<ConfigDb, ConfigDb::ConfigDbFormatError> second = ConfigDb::open(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(entriesOf(*second), (Entries{{"power", "true"}}));
  // A database is a snapshot: the one opened earlier keeps its entries after the file has been
  // rewritten.
  EXPECT_EQ(entriesOf(*first), (Entries{{"httpProxy.address", "\"http://proxy:3128\""}}));

  test_support::writeFile(path, "{\"power\": tru}");
  std::expected<ConfigDb, ConfigDb::ConfigDbFormatError> bad = ConfigDb::open(path);
  ASSERT_FALSE(bad);
  EXPECT_EQ(std::string(bad.error().what()), "Error parsing config DB " + path);
}

TEST(ConfigDb, NothingAtThePathIsTheEmptyDatabase) {
  test_support::ScopedTempDir dir;
  // The target is never created, so the link itself exists but opening through it finds nothing.
  ASSERT_EQ(::symlink(dir.file("gone").c_str(), dir.file("dangling").c_str()), 0);
  test_support::writeFile(dir.file("file"), "{}");
  // The last path goes through a regular file as if it were a directory, which the system reports
  // as ENOTDIR rather than ENOENT; both have to count as absence.
  for (const std::string& path : {dir.file("missing.json"), dir.file("no/such/folder.json"),
                                  dir.file("dangling"), dir.file("file") + "/below-a-file"}) {
    SCOPED_TRACE(path);
    std::expected<ConfigDb, ConfigDb::ConfigDbFormatError> db = ConfigDb::open(path);
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->entries().empty());
    EXPECT_EQ(db->get(Keys::table().repositoriesDefault).value(), std::nullopt);
  }
  ASSERT_EQ(::symlink(dir.file("file").c_str(), dir.file("link").c_str()), 0);
  test_support::writeFile(dir.file("file"), "{\"power\": false}");
  EXPECT_EQ(entriesOf(ConfigDb::open(dir.file("link")).value()), (Entries{{"power", "false"}}));
}

TEST(ConfigDb, APathThatCannotBeReadRaisesTheInputOutputError) {
  test_support::ScopedTempDir dir;
  const auto errorOf = [](const std::string& path) {
    try {
      (void)ConfigDb::open(path);
    } catch (const platform::IoError& e) {
      return e.error();
    }
    // Zero is no errno value, so it marks an open that did not throw.
    return 0;
  };
  EXPECT_EQ(errorOf(dir.path().string()), EISDIR);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(errorOf(dir.file("fifo")), EINVAL);  // never opened, so never blocks
  // Reading this device would just give end of file, yet it is refused like the FIFO.
  EXPECT_EQ(errorOf("/dev/null"), EINVAL);
  // Root may read a file whatever its mode, so the permission case can only be checked as another
  // user.
  if (::geteuid() != 0) {
    test_support::writeFile(dir.file("secret.json"), "{}");
    ::chmod(dir.file("secret.json").c_str(), 0);
    EXPECT_EQ(errorOf(dir.file("secret.json")), EACCES);
  }
}

TEST(ConfigDb, GetDecodesOneKeyAndReportsItsErrorWithTheCause) {
  // "actions" holds a string where a boolean belongs and the token lacks a "value:" style prefix.
  // Both pass apply, and each fails only when its own key is asked for.
  const ConfigDb db = ConfigDb::apply(R"({"actions": "true", "power": true,
      "repositories": {"default": ["central"]}, "github": {"token": "hunter2"}})")
                          .value();
  const Keys& keys = Keys::table();
  EXPECT_EQ(db.get(keys.power).value(), std::optional<bool>(true));
  EXPECT_EQ(db.get(keys.repositoriesDefault).value(),
            std::optional<std::vector<std::string>>({"central"}));
  // An absent key is a success holding nullopt, which callers can tell from a value that fails to
  // decode.
  EXPECT_EQ(db.get(keys.interactive).value(), std::nullopt);

  const auto actions = db.get(keys.actions);
  ASSERT_FALSE(actions);
  EXPECT_STREQ(actions.error().what(), "Error parsing actions value");
  // The causes form a chain of three: the database error names the key, the entry error says that
  // the JSON did not fit, and the reader error gives the exact reason.
  const auto* entry = dynamic_cast<const Key::JsonReaderError*>(actions.error().cause().get());
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->what(), "Error parsing config JSON");
  const auto* reader = dynamic_cast<const JsonReadError*>(entry->cause().get());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->reason(), "expected true or false");

  const auto token = db.get(keys.githubToken);
  ASSERT_FALSE(token);
  EXPECT_STREQ(token.error().what(), "Error parsing github.token value");
  ASSERT_NE(dynamic_cast<const Key::MalformedValue*>(token.error().cause().get()), nullptr);
  // The rejected text may be a real password, so it must not show up in the message.
  EXPECT_EQ(std::string(token.error().cause()->what()).find("hunter2"), std::string::npos);
}

TEST(ConfigDb, EmptyHasNoEntries) {
  EXPECT_TRUE(ConfigDb::empty().entries().empty());
  EXPECT_EQ(ConfigDb::empty().get(Keys::table().power).value(), std::nullopt);
}

TEST(RawJson, KeepsItsBytesComparesThemAndHashesThemOnce) {
  darezeva::util::JsonTokenizer json(R"(  [ 1,  "\u00e9" ] , )");
  // Reading skips the leading blanks and stops right after the closing bracket, so neither they
  // nor the trailing comma become part of the value.
  const RawJson raw = RawJson::read(json);
  EXPECT_EQ(raw.bytes(), R"([ 1,  "\u00e9" ])");
  EXPECT_EQ(raw, RawJson(R"([ 1,  "\u00e9" ])"));
  // Equality is by bytes, not by JSON meaning: the same array with one space fewer is a different
  // value.
  EXPECT_NE(raw, RawJson(R"([1, "\u00e9"])"));

  // The hash starts at 1 and each byte b turns h into 31 * h + b, with bytes taken as signed. "ab"
  // gives 31 * (31 + 97) + 98 = 4066, and \xFF counts as -1, giving 30.
  const std::vector<std::pair<std::string, std::int32_t>> hashes = {
      {"", 1}, {"ab", 31 * (31 + 97) + 98}, {"\xFF", 31 - 1}, {std::string(1, '\0'), 31}};
  for (const auto& [bytes, hash] : hashes) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(RawJson(bytes).hashCode(), hash);
  }
  // Only the printed form replaces malformed bytes; the hash of \xFF above is computed from the
  // byte as stored.
  EXPECT_EQ(RawJson("caf\xC3\xA9 \xFF!").toString(), "caf\xC3\xA9 \xEF\xBF\xBD!");

  const RawJson shared("{\"a\": [1, 2, 3]}");
  std::vector<std::int32_t> seen(8);
  // All eight threads ask a shared value whose hash has not been requested before, so the first
  // computation itself may run concurrently.
  test_support::runConcurrently(8, [&](int i) { seen[i] = shared.hashCode(); });
  for (std::int32_t h : seen) EXPECT_EQ(h, seen[0]);
}

}  // namespace
}  // namespace scala::cli::config
