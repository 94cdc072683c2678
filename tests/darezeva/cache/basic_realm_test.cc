/*
 * Checks how the realm is taken from a Basic authentication challenge, in three ways: a table of
 * hand-picked headers, very long headers, and random short ones compared with a regular-expression
 * model of the same grammar. Each test calls BasicRealm::unapply, which gives nullopt when the
 * challenge has no usable realm; an empty quoted realm is still a value.
 */
#include "darezeva/cache/basic_realm.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace darezeva::cache {
namespace {

TEST(BasicRealmTest, RealmOfChallenges) {
  struct Case {
    const char* challenge;
    std::optional<std::string> realm;
  };
  // In the row a="x"realm="R" the value x is followed by neither a comma nor the end, so the name
  // grows to a="x"realm, which is not realm. In x="1"y realm="R" the blank stops that growth, so
  // the search moves on and finds realm by itself.
  const Case cases[] = {
      {"Basic realm=\"Repo\"", "Repo"},
      {"basic   Realm=\"Repo\", charset=\"UTF-8\"", "Repo"},
      {"Basic charset=\"UTF-8\", realm=\"Repo\"", "Repo"},
      {"Basic realm=Repo", std::nullopt},
      {"Bearer realm=\"Repo\"", std::nullopt},
      {"Basic", std::nullopt},
      {"Basic ", std::nullopt},
      {"Basic realm=\"\"", ""},
      {"Basic realm=\"a\\\"b\"", std::nullopt},
      {"Basic realm=\"R\" trailing", std::nullopt},
      {"BasicX realm=\"R\"", std::nullopt},
      {"Basic realm=\"R\"\r\n", std::nullopt},
      // A name is the shortest run that makes the rest of a parameter match.
      {"Basic a=\"x\"realm=\"R\"", std::nullopt},
      {"Basic x=\"1\"y realm=\"R\"", "R"},
      {"Basic realm=\"a b\" , x=\"y\"", "a b"},
      {"Basic \trealm=\"R\"\t", "R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge);
    EXPECT_EQ(BasicRealm::unapply(c.challenge), c.realm);
  }
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A server may send any header value, on every client error of a chain: long values are
// read in one pass over them.
TEST(BasicRealmTest, LongChallengesAreRead) {
  struct Case {
    const char* name;
    std::string challenge;
    std::optional<std::string> realm;
  };
  std::string manyParameters = "Basic ";
  // The realm comes after 9000 other parameters, so the reader must get through them all to find
  // it.
  for (int i = 0; i < 9000; ++i) manyParameters += "p" + std::to_string(i) + "=\"v\", ";
  manyParameters += "realm=\"R\"";
  // The challenges run to roughly 90,000 characters, for example 15000 times the six characters
  // a="b"c. Code that rescans the rest from each start would take quadratic time on them. The
  // model below is no substitute here, as backtracking regex engines can exhaust time or stack on
  // such input.
  const Case cases[] = {
      {"a long word before the realm", "Basic " + std::string(90000, 'x') + " realm=\"R\"", "R"},
      {"closed values followed by no comma",
       "Basic " + repeated("a=\"b\"c", 15000) + " realm=\"R\"", "R"},
      {"values never closed", "Basic " + repeated("x=\"", 30000), std::nullopt},
      {"a long realm", "Basic realm=\"" + std::string(90000, 'v') + "\"", std::string(90000, 'v')},
      {"many parameters", manyParameters, "R"},
      {"long white space", "Basic " + std::string(90000, ' ') + "realm=\"R\"", "R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BasicRealm::unapply(c.challenge), c.realm);
  }
}

// The reading of a challenge as the two patterns define it, by the standard library's
// regular expressions: the scheme and the parameter text, then the parameters left to
// right without overlaps.
std::optional<std::string> realmByPatterns(const std::string& challenge) {
  // Both patterns are static, so they are compiled once and not in each of the 3000 rounds. The
  // dot matches no line terminator, which is why a challenge ending in CR LF is refused as a
  // whole.
  static const std::regex base("^basic +(.*)$", std::regex::icase);
  static const std::regex param("\\s*(\\S+?)=\"([^\"]*)\"\\s*(?:,|$)");
  std::smatch whole;
  if (!std::regex_match(challenge, whole, base)) return std::nullopt;
  // The iterator below keeps positions inside this string, so it must be a named variable that
  // outlives the loop.
  const std::string params = whole[1].str();
  for (std::sregex_iterator it(params.begin(), params.end(), param), end; it != end; ++it) {
    std::string name = (*it)[1].str();
    // std::tolower is undefined for negative values other than EOF, hence the detour through
    // unsigned char.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "realm") return (*it)[2].str();
  }
  return std::nullopt;
}

TEST(BasicRealmTest, AgreesWithThePatternsOnShortChallenges) {
  const std::vector<std::string> pieces = {"realm", "Realm", "=\"",     "\"", ",",    " ", "\t",
                                           "a",     "=",     "x=\"v\"", "R",  "\"\"", ", "};
  // A fixed seed makes a failing round come back on the next run with the same standard library.
  std::mt19937 random(39);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 9);
  for (int round = 0; round < 3000; ++round) {
    std::string challenge = round % 7 == 0 ? "basic  " : "Basic ";
    for (int n = length(random); n > 0; --n) challenge += pieces[pick(random)];
    SCOPED_TRACE(challenge);
    // The first disagreement ends the test, with the offending challenge in the trace.
    ASSERT_EQ(BasicRealm::unapply(challenge), realmByPatterns(challenge));
  }
}

}  // namespace
}  // namespace darezeva::cache
