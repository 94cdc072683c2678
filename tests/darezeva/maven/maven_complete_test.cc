/*
 * Checks how a listing is split: pieces that end in a slash and start with the prefix are kept,
 * without that final slash.
 */
#include "darezeva/maven/maven_complete.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace darezeva::maven {
namespace {

TEST(MavenCompleteSplit0, Table) {
  struct Case {
    std::string text;
    std::string prefix;
    std::vector<std::string> expected;
  };
  // Just one slash is removed, so "//" gives "/". With CRLF line ends a piece ends in a carriage
  // return, not a slash, and is dropped.
  const std::vector<Case> cases = {
      {"1.0/\n1.1/\nivy-1.0.xml\n\n2.0-SNAPSHOT/", "", {"1.0", "1.1", "2.0-SNAPSHOT"}},
      {"1.0/\r\n1.1/\r\n", "", {}},
      {"", "", {}},
      {"\n\n", "", {}},
      {"/\n//\na/b/", "", {"", "/", "a/b"}},
      {"a/\n", "", {"a"}},
      {"\na/", "", {"a"}},
      {"ab/\nb/\nabc/", "ab", {"ab", "abc"}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(MavenComplete::split0(t.text, '\n', t.prefix), t.expected);
  }
  EXPECT_EQ(MavenComplete::split0("a/,b/", ',', ""), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace darezeva::maven
