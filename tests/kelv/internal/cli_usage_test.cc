/*
 * Pins the texts the command line prints about itself: the tool name and usage line, the cheat
 * sheet, the two option listings and the usage texts joined from them. The fixed texts are
 * compared whole, while a listing is cut into lines and reduced to its long option names, so that
 * its order and its membership are checked apart from its documentation. The ordinary and the
 * advanced listing come from two parsers, and each must show exactly its own set of names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelv/internal/cli_definition.h"
#include "kelv/internal/kelv_cli_config.h"

namespace kelv::internal {
namespace {

// Cuts the text at each newline and drops the newline. Empty lines inside are kept, but a final
// newline adds no empty line after it: "a\n\nb\n" gives "a", "" and "b". An empty text gives no
// lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a newline runs to the end of the text; pos then becomes size + 1, which
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

TEST(KelvCliUsage, StaticTexts) {
  EXPECT_EQ(KelvCliConfig::customName(), "Kelv Build Tool, version 1.1.0-RC3-122-0af08c");
  EXPECT_EQ(KelvCliConfig::usageDoc(),
            "\nUsage: kelv [options] task [task-options] [+ task ...]\n");
  EXPECT_EQ(KelvCliConfig::advancedInfo(),
            "\nAdvanced and internal command-line flags not intended for common usage. Use at your "
            "own risk!\n\nAdvanced Options:\n");
}

TEST(KelvCliUsage, CheatSheetText) {
  const std::string expected =
      "\n"
      "Task cheat sheet:\n"
      "  kelv resolve _                 # see all top-level tasks and modules\n"
      "  kelv resolve __.compile        # see all `compile` tasks in any module (recursively)\n"
      "\n"
      "  kelv foo.bar.compile           # compile the module `foo.bar`\n"
      "\n"
      "  kelv foo.run --arg 1           # run the main method of the module `foo` and pass in "
      "`--arg 1`\n"
      "  kelv -i foo.repl               # run the Scala repl for the module `foo` (if it is a "
      "ScalaModule)\n"
      "\n"
      "  kelv foo.__.test               # run tests in modules nested within `foo` (recursively)\n"
      "  kelv foo.test arg1 arg2        # run tests in the `foo` module passing in test arguments "
      "`arg1 arg2`\n"
      "  kelv foo.test + bar.test       # run tests in the `foo` module and `bar` module\n"
      "  kelv '{foo,bar,qux}.test'      # run tests in the `foo` module, `bar` module, and `qux` "
      "module\n"
      "\n"
      "  kelv foo.assembly              # generate an executable assembly of the module `foo`\n"
      "  kelv show foo.assembly         # print the output path of the assembly of module `foo`\n"
      "  kelv inspect foo.assembly      # show docs and metadata for the `assembly` task on module "
      "`foo`\n"
      "\n"
      "  kelv clean foo.assembly        # delete the output of `foo.assembly` to force "
      "re-evaluation\n"
      "  kelv clean                     # delete the output of the entire build to force "
      "re-evaluation\n"
      "\n"
      "  kelv path foo.run foo.sources  # print the task chain showing how `foo.run` depends on "
      "`foo.sources`\n"
      "  kelv visualize __.compile      # show how the `compile` tasks in each module depend on "
      "one another\n"
      "\n"
      "Options:\n";
  EXPECT_EQ(KelvCliConfig::cheatSheet(), expected);
  EXPECT_EQ(KelvCliConfig::cheatSheet().size(), 1494u);
  // Only the lines that show a command are held to the column; headings and blank lines have no
  // '#'. In "  kelv resolve _" the command takes 16 characters, so 17 spaces must follow to put
  // the '#' at index 33.
  for (const auto& line : linesOf(KelvCliConfig::cheatSheet())) {
    if (line.starts_with("  kelv")) {
      SCOPED_TRACE(line);
      EXPECT_EQ(line.find('#'), 33u);  // column 34, counting from 1
    }
  }
}

// The long names a listing shows, in its order.
std::vector<std::string> listedNames(const std::string& listing) {
  std::vector<std::string> names;
  for (const auto& line : linesOf(listing)) {
    const auto at = line.find("--");
    // An option's name starts at index 6 at the latest: "  -j, --jobs" has two spaces, "-j,", one
    // space and then "--". A "--" further right belongs to documentation text, often on a wrapped
    // line, and must not count as a listed name.
    if (at == std::string::npos || at > 6) continue;
    const auto end = line.find(' ', at);
    // For "  -j, --jobs <str>" at is 6 and end is 12, so 4 characters from index 8 give "jobs".
    // Without a space after the name, the rest of the line is the name.
    names.push_back(line.substr(at + 2, end == std::string::npos ? end : end - at - 2));
  }
  return names;
}

TEST(KelvCliUsage, OrdinaryListingIsSortedFitsAndLeavesOutHiddenOptions) {
  const std::string& listing = KelvCliConfig::parser().optionListing();
  const auto names = listedNames(listing);
  const std::vector<std::string> expected = {"allow-positional",
                                             "bell",
                                             "color",
                                             "debug",
                                             "define",
                                             "help",
                                             "help-advanced",
                                             "import",
                                             "interactive",
                                             "jobs",
                                             "jshell",
                                             "keep-going",
                                             "meta-level",
                                             "no-daemon",
                                             "no-filesystem-checker",
                                             "notify-watch",
                                             "offline",
                                             "repl",
                                             "tab-complete",
                                             "ticker",
                                             "version",
                                             "watch"};
  // The vectors are compared in order, so an option that is added, dropped or out of alphabetical
  // order fails here.
  EXPECT_EQ(names, expected);
  for (const auto& line : linesOf(listing)) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 100u);
  }
  // Documentation stands beside the name; a long text wraps under its column.
  EXPECT_NE(listing.find("  -j, --jobs <str>             The number of parallel threads."),
            std::string::npos)
      << listing;
  // These searches cover the documentation texts too, so no other option may mention these
  // spellings. "--noDaemon" is accepted when parsing, but the listing shows just the kebab-case
  // name.
  EXPECT_EQ(listing.find("--home"), std::string::npos);
  EXPECT_EQ(listing.find("--noDaemon"), std::string::npos);
  EXPECT_NE(listing.find("    <task>..."), std::string::npos);
}

TEST(KelvCliUsage, AdvancedListingShowsOnlyTheHiddenOptions) {
  // The advanced listing has a parser of its own. An option moved between hidden and ordinary has
  // to move between the two expected lists as well.
  const std::string& listing = KelvCliConfig::helpAdvancedParser().optionListing();
  const auto names = listedNames(listing);
  const std::vector<std::string> expected = {"bsp",
                                             "bsp-install",
                                             "bsp-watch",
                                             "disable-callgraph",
                                             "disable-prompt",
                                             "disable-ticker",
                                             "enable-ticker",
                                             "home",
                                             "no-build-lock",
                                             "no-server",
                                             "no-wait-for-build-lock",
                                             "silent"};
  EXPECT_EQ(names, expected);
  // The path reader names the value of --home.
  EXPECT_NE(listing.find("-h, --home <path>"), std::string::npos) << listing;
}

TEST(KelvCliUsage, UsageTextsCombineHeadingCheatSheetAndListing) {
  // The name has no newline at its end; the usage text brings one at its start, which puts
  // "Usage:" on a line of its own.
  const std::string heading = KelvCliConfig::customName() + KelvCliConfig::usageDoc();
  EXPECT_EQ(KelvCliConfig::shortUsageText(), heading);
  // No "Options:" heading is added here because the cheat sheet already ends with one.
  EXPECT_EQ(KelvCliConfig::longUsageText(),
            heading + KelvCliConfig::cheatSheet() + KelvCliConfig::parser().optionListing());
  EXPECT_EQ(KelvCliConfig::helpAdvancedUsageText(),
            heading + KelvCliConfig::advancedInfo() +
                KelvCliConfig::helpAdvancedParser().optionListing());
  // The parser's own help leaves out the cheat sheet and so needs the "Options:" heading itself.
  // This is the text that follows the report of a refused command line.
  EXPECT_EQ(KelvCliConfig::parser().helpText(),
            heading + "\nOptions:\n" + KelvCliConfig::parser().optionListing());
}

}  // namespace
}  // namespace kelv::internal
