/*
 * Checks when coloured output is on, given three environment variables. Each case fills a map
 * environment of its own and passes it to coloredOutput, so the variables of the running process
 * are not touched. A second test repeats two of the progress words under a Turkish locale.
 */
#include "darezeva/core/compatibility/colored_output.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

namespace darezeva::core::compatibility {
namespace {

TEST(ColoredOutput, FollowsTheThreeVariablesInOrder) {
  using Opt = std::optional<std::string>;
  struct Case {
    Opt insideEmacs;
    Opt progress;
    Opt noTerm;
    bool colored;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, true},
      // INSIDE_EMACS wins whatever its value.
      {"", "true", std::nullopt, false},
      {"29.1,comint", "1", std::nullopt, false},
      // Recognised progress values, lower-cased first.
      {std::nullopt, "true", "1", true},
      {std::nullopt, "TRUE", std::nullopt, true},
      {std::nullopt, "Enable", "", true},
      {std::nullopt, "1", "set", true},
      {std::nullopt, "false", std::nullopt, false},
      {std::nullopt, "DISABLE", std::nullopt, false},
      {std::nullopt, "0", std::nullopt, false},
      // Anything else leaves the answer to DAREZEVA_NO_TERM, whose presence alone counts.
      {std::nullopt, "yes", std::nullopt, true},
      {std::nullopt, "", std::nullopt, true},
      {std::nullopt, "true ", "x", false},
      {std::nullopt, std::nullopt, "", false},
      {std::nullopt, std::nullopt, "0", false},
      {std::nullopt, "no", "false", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "INSIDE_EMACS=" << c.insideEmacs.value_or("<unset>")
                                      << " DAREZEVA_PROGRESS=" << c.progress.value_or("<unset>")
                                      << " DAREZEVA_NO_TERM=" << c.noTerm.value_or("<unset>"));
    platform::MapEnvironment env;
    // An unset variable and an empty one must stay apart: "" still counts as present, so set is
    // called only where the case has a value.
    if (c.insideEmacs) env.set("INSIDE_EMACS", *c.insideEmacs);
    if (c.progress) env.set("DAREZEVA_PROGRESS", *c.progress);
    if (c.noTerm) env.set("DAREZEVA_NO_TERM", *c.noTerm);
    EXPECT_EQ(coloredOutput(env), c.colored);
  }
}

TEST(ColoredOutput, LowerCasesWithoutTheUsersLanguageRules) {
  // Under Turkish rules "I" lower-cases to a dotless i; the switch must not care.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied before the next setlocale call, which may overwrite the text the returned pointer
  // refers to.
  const std::string saved = previous != nullptr ? previous : "C";
  std::setlocale(LC_ALL, "tr_TR.UTF-8");
  // Each environment is built so that an unrecognised word gives the wrong answer:
  // DAREZEVA_NO_TERM alone would turn colour off here, and its absence would leave colour on
  // below.
  platform::MapEnvironment enable{{"DAREZEVA_PROGRESS", "ENABLE"}, {"DAREZEVA_NO_TERM", ""}};
  platform::MapEnvironment disable{{"DAREZEVA_PROGRESS", "DISABLE"}};
  EXPECT_TRUE(coloredOutput(enable));
  EXPECT_FALSE(coloredOutput(disable));
  // The locale belongs to the whole process, so it is put back for later tests.
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace darezeva::core::compatibility
