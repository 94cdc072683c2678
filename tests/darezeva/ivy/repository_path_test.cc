#include "darezeva/ivy/repository_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace darezeva::ivy {
namespace {

TEST(PathOutsideRepository, Table) {
  struct Case {
    std::string start;
    std::string filled;
    std::optional<std::string> refusal;
  };
  const std::string root = "file:///home/u/.ivy2/local/";
  const auto refused = [](std::string rest) {
    return std::optional<std::string>("Path outside the repository: " + rest);
  };
  const std::vector<Case> cases = {
      {root, root + "org/mod/1.0/ivys/ivy.xml", std::nullopt},
      {root, root + "org/mod/../ivys/ivy.xml", std::nullopt},
      {root, root + "org/mod/scala_a/../b/1.0/ivys/ivy.xml", std::nullopt},
      {root, root + "./org/./x", std::nullopt},
      {root, root + "", std::nullopt},
      {root, root + "a/..", std::nullopt},
      {root, root + "...", std::nullopt},
      {root, root + "a..b/..c/", std::nullopt},
      {root, root + "../secret/1.0/ivys/ivy.xml", refused("../secret/1.0/ivys/ivy.xml")},
      {root, root + "org/../../x", refused("org/../../x")},
      {root, root + "..", refused("..")},
      {root, root + "a//../../x", refused("a//../../x")},
      {root, root + "a\\..\\..\\x", refused("a\\..\\..\\x")},
      {root, root + "%2e%2E/x", refused("%2e%2E/x")},
      {root, root + "a%2f..%2F..%5cx", refused("a%2f..%2F..%5cx")},
      {root, root + "a%5C..%5C../x", refused("a%5C..%5C../x")},
      // A path parameter does not hide a dot segment from servers that drop it.
      {root, root + "..;/x", refused("..;/x")},
      {root, root + "a/..;jsessionid=1/..;/x", refused("a/..;jsessionid=1/..;/x")},
      {root, root + "a/..;/b;x/.;/c", std::nullopt},
      {root, root + "org/m\nod", refused("org/m\\u000aod")},
      {root, root + "org/\x7f", refused("org/\\u007f")},
      {root, root + "org/\t/x", refused("org/\\u0009/x")},
      // The unfinished last segment of the start continues into the values.
      {"http://h/repo/pre", "http://h/repo/pre../x", std::nullopt},
      {"http://h/repo/pre", "http://h/repo/pre/../x", std::nullopt},
      {"http://h/repo/pre", "http://h/repo/pre/../../x", refused("/../../x")},
      // Relative patterns: nothing may climb above where they start.
      {"", "a/b/../c", std::nullopt},
      {"", "../c", refused("../c")},
      // A text that does not begin with the start is refused whole.
      {root, "file:///etc/passwd", refused("file:///etc/passwd")},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.filled);
    EXPECT_EQ(pathOutsideRepository(t.start, t.filled), t.refusal);
  }
}

}  // namespace
}  // namespace darezeva::ivy
