#include "darezeva/parse/credentials_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace darezeva::parse {
namespace {

using credentials::DirectCredentials;
using List = std::vector<DirectCredentials>;

DirectCredentials entry(std::string host, std::string user, std::string password,
                        std::optional<std::string> realm = std::nullopt) {
  return DirectCredentials::apply(std::move(host), std::move(user), std::move(password))
      .withRealm(std::move(realm));
}

TEST(CredentialLines, OneLineTable) {
  struct Case {
    std::string line;
    std::optional<DirectCredentials> expected;
  };
  const std::vector<Case> cases = {
      {"repo.example.com alice:s3cret", entry("repo.example.com", "alice", "s3cret")},
      {"h u:pa:ss:wd", entry("h", "u", "pa:ss:wd")},
      {"h u:", entry("h", "u", "")},
      {"h u: spaced pass ", entry("h", "u", " spaced pass ")},
      {"h(Nexus Realm) u:p", entry("h", "u", "p", "Nexus Realm")},
      {"h() u:p", entry("h", "u", "p", "")},
      {"h (Realm) u:p", entry("h", "(Realm) u", "p")},
      {"(Realm) u:p", entry("", "u", "p", "Realm")},
      {"h(a) b(c) u:p", entry("h", "u", "p", "a) b(c")},
      {"h(a) u:p)x", entry("h", "u", "p)x", "a")},
      {"h(a) u:p) v:w", entry("h", "v", "w", "a) u:p")},
      {"h    u:p", entry("h", "u", "p")},
      {"h two words:p", entry("h", "two words", "p")},
      {"h user :p", entry("h", "user ", "p")},
      {" u:p", entry("", "u", "p")},
      {"my-host.example.org u\tx:p\tq", entry("my-host.example.org", "u\tx", "p\tq")},
      {"h u:p\u00e9\u2603", entry("h", "u", "p\u00e9\u2603")},
      // Malformed lines.
      {"h u", std::nullopt},
      {"h:8080 u:p", std::nullopt},
      {"my_host u:p", std::nullopt},
      {"h\tu:p", std::nullopt},
      {"hu:p", std::nullopt},
      {"h :p", std::nullopt},
      {"h(realm u:p", std::nullopt},
      {"h(r)u:p", std::nullopt},
      {"", std::nullopt},
      {"h u:p\u2028q", std::nullopt},
      {"h(r\u2029) u:p", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto parsed = CredentialsParser::parse(c.line);
    if (c.expected) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, *c.expected);
    } else {
      ASSERT_FALSE(parsed.has_value()) << parsed->toString();
      EXPECT_EQ(parsed.error(), "Malformed credentials");
    }
  }
}

TEST(CredentialLines, RecordsHaveTheLineDefaults) {
  const auto parsed = CredentialsParser::parse("h u:p");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->optional());
  EXPECT_TRUE(parsed->matchHost());
  EXPECT_FALSE(parsed->httpsOnly());
  EXPECT_FALSE(parsed->passOnRedirect());
  EXPECT_EQ(parsed->toString(),
            "DirectCredentials(h, Some(u), Some(****), None, true, true, false, false)");
}

TEST(CredentialLines, TextTable) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<List> records;
    std::size_t messages;
  };
  const std::vector<Case> cases = {
      {"empty text", "", List{}, 0},
      {"blank lines only", "\n   \n\u00a0\u3000\r\n", List{}, 0},
      {"two lines", "a u:p\nb v:q\n", List{entry("a", "u", "p"), entry("b", "v", "q")}, 0},
      {"every line end", "a u:p\rb v:q\r\nc w:r",
       List{entry("a", "u", "p"), entry("b", "v", "q"), entry("c", "w", "r")}, 0},
      {"leading space separators go", "  \u00a0a u:p\n\u2028b v:q",
       List{entry("a", "u", "p"), entry("b", "v", "q")}, 0},
      {"trailing blanks stay", "a u:p  \n", List{entry("a", "u", "p  ")}, 0},
      {"a leading tab stays and fails", "\ta u:p\n", std::nullopt, 1},
      {"one bad line fails the text", "a u:p\nbad\n", std::nullopt, 1},
      {"two bad lines, two messages", "bad\na u:p\nworse\n", std::nullopt, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = CredentialsParser::parseSeq(c.text);
    if (c.records) {
      ASSERT_TRUE(result.isSuccess()) << result.toString();
      EXPECT_EQ(*result.either(), *c.records);
    } else {
      ASSERT_FALSE(result.isSuccess());
      EXPECT_EQ(result.either().error().toVector(),
                std::vector<std::string>(c.messages, "Malformed credentials"));
    }
  }
}

TEST(CredentialLines, MessagesNeverRepeatTheLine) {
  const auto result = CredentialsParser::parseSeq("host:1 user:s3cret\n");
  ASSERT_FALSE(result.isSuccess());
  EXPECT_EQ(result.toString().find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace darezeva::parse
