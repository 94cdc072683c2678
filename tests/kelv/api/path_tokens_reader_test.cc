/*
 * Checks the reader that turns texts into absolute paths. The static readAgainst takes the root as
 * an argument, so the path rules are tested with a fixed root, while read uses the workspace root
 * of the process. The rest covers the shared instance under threads and the traits of the option.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelv/api/build_ctx.h"
#include "kelv/api/json_formatters.h"
#include "tests/support/concurrency.h"

namespace kelv::api {
namespace {

using Reader = JsonFormatters::PathTokensReader;

TEST(PathTokensReader, ReadsRelativeTextsAgainstTheRoot) {
  const std::filesystem::path root = "/w/p";
  // A relative text is joined to the root and then cleaned, while an absolute one replaces the
  // root. For a/../.. the steps are /w/p/a, /w/p and /w.
  const struct {
    std::string text;
    std::string path;
  } cases[] = {
      {"sub", "/w/p/sub"},
      {"/opt/x", "/opt/x"},
      {"../q", "/w/q"},
      {"./a/./b", "/w/p/a/b"},
      {"a//b/", "/w/p/a/b"},
      {"a/../..", "/w"},
      {"../../x", "/x"},
      {"", "/w/p"},
      {".", "/w/p"},
      {"/a/../b", "/b"},
      {"//opt///x/.", "/opt/x"},
      {"../..", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Reader::readAgainst(root, c.text).native(), c.path);
  }
}

TEST(PathTokensReader, RefusesTextsThePathRulesRefuse) {
  const std::filesystem::path root = "/w/p";
  // Climbing above / is an error, not a stop at /. The root is two levels deep, so ../../x still
  // works and a third .. fails. The length 3 is passed because the string would otherwise end at
  // the zero byte.
  for (const std::string& text : std::vector<std::string>{"../../../x", "a/../../../..", "/..",
                                                          "/a/../../b", std::string("a\0b", 3)}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Reader::readAgainst(root, text), PathError);
  }
}

TEST(PathTokensReader, ReadTakesTheLastTextAgainstTheWorkspaceRoot) {
  const Reader& reader = Reader::instance();
  EXPECT_EQ(&reader, &Reader::instance());
  const std::vector<std::string> texts = {"a", "b"};
  const auto r = reader.read(texts);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, BuildCtx::workspaceRoot() / "b");
  const std::vector<std::string> bad = {"sub", std::string("\0", 1)};
  EXPECT_THROW((void)reader.read(bad), PathError);
}

TEST(PathTokensReader, ConcurrentFirstUsersGetTheOneInstance) {
  // Each test runs in a process of its own, so this is the first use of both holders.
  std::vector<const Reader*> readers(8);
  // Threads write to slots of their own, so the vectors need no lock.
  std::vector<const JsonFormatters*> shared(8);
  test_support::runConcurrently(static_cast<int>(readers.size()), [&](int i) {
    readers[i] = &Reader::instance();
    shared[i] = &JsonFormatters::instance();
  });
  for (std::size_t i = 0; i < readers.size(); ++i) {
    EXPECT_EQ(readers[i], readers[0]);
    EXPECT_EQ(shared[i], shared[0]);
  }
}

TEST(PathTokensReader, DeclaresItsOptionShape) {
  EXPECT_EQ(Reader::shortName(), "path");
  EXPECT_FALSE(Reader::allowEmpty());
  EXPECT_FALSE(Reader::alwaysRepeatable());
  EXPECT_FALSE(Reader::isConstant());
  EXPECT_FALSE(Reader::isLeftover());
}

}  // namespace
}  // namespace kelv::api
