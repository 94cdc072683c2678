/*
 * Checks the text helpers for build files: replacing variable references, laying out error
 * reports, deciding on a console and extracting the YAML header of a build file. Most tests are
 * tables of inputs with exact expected texts, so spacing and line breaks count as behavior. The
 * header tests write real files to a temporary folder, and their failure cases expect the same
 * report layout that the formatError test pins down.
 */
#include "kelv/constants/util.h"

#include <gtest/gtest.h>

#include <optional>
#include <system_error>

#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::constants {
namespace {

using test_support::ScopedTempDir;
using test_support::writeFile;

TEST(Interpolation, ReplacesReferencesAndLeavesOtherDollarSignsAlone) {
  const EnvVars vars = {{"A", "1"}, {"P", R"(C:\work\$x)"}, {"A_B2", "ab"}};
  struct Case {
    std::string text;
    std::string expected;
  };
  // Text is consumed from left to right and not scanned again: in "$$$A" the first two signs
  // become "$" and the remaining "$A" becomes "1", while "$$A" leaves a plain "A". A lowercase
  // letter or a digit after the sign starts no reference, and an unclosed brace stays as it is.
  const Case cases[] = {
      {"$A", "1"},
      {"${A}", "1"},
      {"${A}B", "1B"},
      {"$A-B", "1-B"},
      {"$A_B2!", "ab!"},
      {"x$A$A", "x11"},
      {"$$", "$"},
      {"${$}", "$"},
      {"$$A", "$A"},
      {"$$$A", "$1"},
      {"$a", "$a"},
      {"${a}", "${a}"},
      {"$1", "$1"},
      {"${A", "${A"},
      {"${}", "${}"},
      {"$", "$"},
      {"a $ b", "a $ b"},
      {"$P", R"(C:\work\$x)"},  // the value is inserted literally, not interpolated again
      {"", ""},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Util::interpolateEnvVars(c.text, vars), c.expected);
  }
}

TEST(Interpolation, MissingVariableFailsWithItsName) {
  const EnvVars vars = {{"A", "1"}};
  struct Case {
    std::string text;
    std::string message;
  };
  // One missing name fails the whole call, even if other references could be resolved. "$A_B"
  // fails although A is set, since the longest name is taken.
  const Case cases[] = {
      {"$MISSING", "Cannot interpolate missing env var 'MISSING'"},
      {"$A_B", "Cannot interpolate missing env var 'A_B'"},  // the underscore belongs to the name
      {"ok ${NOPE} $A", "Cannot interpolate missing env var 'NOPE'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THROW_MESSAGE((void)Util::interpolateEnvVars(c.text, vars), std::invalid_argument,
                         c.message);
  }
}

// With a handler given, a missing name does not throw: the handler's return value takes the place
// of the reference, and names are asked for in text order.
TEST(Interpolation, MissingNamesGoToTheGivenHandler) {
  std::vector<std::string> asked;
  const auto out = Util::interpolateEnvVars("[$X|${Y}]", {}, [&](const std::string& name) {
    asked.push_back(name);
    return "<" + name + ">";
  });
  EXPECT_EQ(out, "[<X>|<Y>]");
  EXPECT_EQ(asked, (std::vector<std::string>{"X", "Y"}));
}

TEST(FormatError, LaysOutLocationLineCaretAndMessage) {
  struct Case {
    int line;
    int col;
    int carets;
    std::string expected;
  };
  // The location appears only when both line and column are non-negative. The caret line depends
  // on the column alone: column 5 gives four spaces before the caret, and column 0 or -1 leaves
  // the line empty but still present.
  const Case cases[] = {
      {3, 1, 1, "build.kelv:3:1\n//|x\n^\nM"},    {3, 5, 1, "build.kelv:3:5\n//|x\n    ^\nM"},
      {3, 2, 3, "build.kelv:3:2\n//|x\n ^^^\nM"}, {3, 0, 1, "build.kelv:3:0\n//|x\n\nM"},
      {-1, 2, 1, "build.kelv\n//|x\n ^\nM"},      {2, -1, 1, "build.kelv\n//|x\n\nM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Util::formatError("build.kelv", c.line, c.col, "//|x", "M", c.carets), c.expected);
  }
  // Without a caret count the report gets the "[error] " prefix and a single caret.
  EXPECT_EQ(Util::formatError("build.kelv", 3, 1, "//|x", "M"),
            "[error] build.kelv:3:1\n//|x\n^\nM");
}

// A false first argument decides alone. With a true one, an absent second value counts as true,
// and only an explicit false turns the answer around.
TEST(HasConsole, DecisionTable) {
  EXPECT_FALSE(Util::decideHasConsole(false, true));
  EXPECT_FALSE(Util::decideHasConsole(false, std::nullopt));
  EXPECT_TRUE(Util::decideHasConsole(true, true));
  EXPECT_FALSE(Util::decideHasConsole(true, false));
  EXPECT_TRUE(Util::decideHasConsole(true, std::nullopt));
  EXPECT_EQ(Util::hasConsole(), Util::hasConsole());  // decided once
}

constexpr std::string_view kOnlyAtStart =
    "YAML header comments can only occur at the start of the file";
constexpr std::string_view kNeedsBlank =
    "YAML header comments must start with `//| ` with a newline separating the `|` and the "
    "data on the right";

TEST(ReadBuildHeader, TakesTheLeadingHeaderBlock) {
  ScopedTempDir dir;
  struct Case {
    std::string content;
    std::string header;
  };
  // Only one space after the bar is removed, so "//|   - a" keeps two and YAML nesting survives.
  // LF, CRLF and a lone CR all end a line, and the result is joined with LF and has no trailing
  // newline. The first line that does not start with "//|" closes the block; "// |x" is ordinary
  // code.
  const Case cases[] = {
      {"//| a: 1\n//| b: 2\nobject X\n", "a: 1\nb: 2"},
      {"//| a: 1\r\n//|\r\n//|   - a\r\n", "a: 1\n\n  - a"},
      {"//| a: 1\r//| b: 2", "a: 1\nb: 2"},
      {"//| \n", ""},
      {"object X\n// a comment\n", ""},
      {"", ""},
      {"//| k: v\n//not a header\n// |x\n", "k: v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    writeFile(dir.path() / "build.kelv", c.content);
    EXPECT_EQ(Util::readBuildHeader(dir.path() / "build.kelv", "build.kelv"), c.header);
  }
}

// A YAML file has no comment markers to strip, so even "//|x", which is an error in build.kelv,
// comes back unchanged with its final newline.
TEST(ReadBuildHeader, YamlFileIsTheWholeText) {
  ScopedTempDir dir;
  writeFile(dir.path() / "build.kelv.yaml", "//|x\nkelv-opts: a\n");
  EXPECT_EQ(Util::readBuildHeader(dir.path() / "build.kelv.yaml", "build.kelv.yaml"),
            "//|x\nkelv-opts: a\n");
}

TEST(ReadBuildHeader, IllFormedBlocksGiveLocatedReports) {
  ScopedTempDir dir;
  struct Case {
    std::string content;
    std::string report;
  };
  const Case cases[] = {
      {"//|x\n", "[error] build.kelv:1:1\n//|x\n^\n" + std::string(kNeedsBlank)},
      {"//| a: 1\n\n//| b: 2\n",
       "[error] build.kelv:3:1\n//| b: 2\n^\n" + std::string(kOnlyAtStart)},
      {"package x\n//| a: 1\n",
       "[error] build.kelv:2:1\n//| a: 1\n^\n" + std::string(kOnlyAtStart)},
      // the position check comes before the blank check
      {"code\n//|x\n", "[error] build.kelv:2:1\n//|x\n^\n" + std::string(kOnlyAtStart)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    writeFile(dir.path() / "build.kelv", c.content);
    EXPECT_THROW_MESSAGE((void)Util::readBuildHeader(dir.path() / "build.kelv", "build.kelv"),
                         BuildHeaderError, c.report);
  }
}

TEST(ReadBuildHeader, UnreadableFilesRaiseSystemErrors) {
  ScopedTempDir dir;
  EXPECT_THROW((void)Util::readBuildHeader(dir.path() / "build.kelv", "build.kelv"),
               std::system_error);
  // The byte 0xFF cannot occur in UTF-8, so this file exists but cannot be decoded; the call above
  // fails because nothing has been written yet.
  writeFile(dir.path() / "build.kelv", "//| a: \xFF\n");
  EXPECT_THROW((void)Util::readBuildHeader(dir.path() / "build.kelv", "build.kelv"),
               std::system_error);
}

}  // namespace
}  // namespace kelv::constants
