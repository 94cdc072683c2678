/*
 * Checks the table that describes the command line options, the readers that turn option text into
 * values, and the line wrapping used for help text. The name tests walk the whole table, so a new
 * entry is covered without further work, except for its short name, which must join the expected
 * set. An option's long name is its explicit name if it has one, otherwise its field name in kebab
 * case.
 */
#include "kelv/internal/option_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <string>

#include "kelv/internal/usage_formatter.h"

namespace kelv::internal {
namespace {

// The whole text must match: there is no trimming, so "true " gives no value, and neither does a
// longer word such as "truex".
TEST(OptionTable, BooleanReaderTakesTrueOrFalseInAnyCase) {
  const struct {
    const char* text;
    std::optional<bool> value;
  } cases[] = {
      {"true", true},     {"TRUE", true},          {"tRuE", true},          {"false", false},
      {"False", false},   {"yes", std::nullopt},   {"1", std::nullopt},     {"on", std::nullopt},
      {"", std::nullopt}, {"true ", std::nullopt}, {"truex", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readBoolean(c.text), c.value);
  }
}

// A leading zero does not mean octal, so "010" reads as 10. One sign is allowed but needs digits
// after it, and a value one past either 32-bit limit gives no value instead of wrapping.
TEST(OptionTable, IntegerReaderTakesDecimal32BitIntegersOnly) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-3", -3},
      {"+7", 7},
      {"010", 10},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"one", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readInteger(c.text), c.value);
  }
}

TEST(OptionTable, NamesAreDistinctAndFollowTheFieldNames) {
  std::set<std::string> longNames;
  std::set<char> shortNames;
  for (const OptionEntry& entry : kOptions) {
    SCOPED_TRACE(std::string(entry.field));
    EXPECT_TRUE(longNames.insert(longNameOf(entry)).second);
    // A zero character means the option has no short name, so it must stay out of the uniqueness
    // check.
    if (entry.shortName != '\0') {
      EXPECT_TRUE(shortNames.insert(entry.shortName).second);
    }
  }
  EXPECT_EQ(shortNames, (std::set<char>{'v', 'b', 'd', 'k', 'D', 'j', 'i', 'w', 'h', 's'}));
  EXPECT_EQ(kebabCase("noWaitForBuildLock"), "no-wait-for-build-lock");
  EXPECT_EQ(kebabCase("bsp"), "bsp");
  EXPECT_EQ(longNameOf(kOptions[kThreadCountRaw]), "jobs");
  EXPECT_EQ(longNameOf(kOptions[kWatchViaFsNotify]), "notify-watch");
  EXPECT_EQ(longNameOf(kOptions[kLeftoverArgs]), "task");
  EXPECT_EQ(longNameOf(kOptions[kNoFilesystemChecker]), "no-filesystem-checker");
  EXPECT_EQ(kOptions[kJshell].field, "jshell");
}

TEST(OptionTable, AnOptionAnswersToItsLongNameAndWithoutAnExplicitNameToItsFieldName) {
  // Every name of the table, and near misses of each: a letter more or less, another case.
  std::vector<std::string> names = {"", "-", "--", "no-", "j", "JOBS", "bsp-", "-bsp"};
  for (const OptionEntry& entry : kOptions) {
    // Takes a copy, because the last variant below changes the name's first letter in place.
    for (std::string name : {longNameOf(entry), std::string(entry.field)}) {
      names.push_back(name);
      names.push_back(name + "x");
      names.push_back(name + "-");
      names.push_back(name.substr(0, name.size() - 1));
      names.push_back(name.substr(1));
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      names.push_back(name);
    }
  }
  for (const OptionEntry& entry : kOptions) {
    SCOPED_TRACE(std::string(entry.field));
    EXPECT_TRUE(answersToLongName(entry, longNameOf(entry)));
    // The raw field name is accepted exactly when no explicit name is given. An explicit name
    // equal to its field name would therefore fail here.
    EXPECT_EQ(answersToLongName(entry, entry.field), entry.explicitName.empty());
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      // The expected side is the plain definition of a match. Each entry is tried with the names
      // of the others too, so an answer to a neighbour's name also fails.
      EXPECT_EQ(answersToLongName(entry, name),
                (entry.explicitName.empty() && entry.field == name) || longNameOf(entry) == name);
    }
  }
  EXPECT_TRUE(answersToLongName(kOptions[kNoWaitForBuildLock], "no-wait-for-build-lock"));
  EXPECT_TRUE(answersToLongName(kOptions[kNoWaitForBuildLock], "noWaitForBuildLock"));
  EXPECT_FALSE(answersToLongName(kOptions[kNoWaitForBuildLock], "no-wait-for-build-loc"));
  EXPECT_FALSE(answersToLongName(kOptions[kThreadCountRaw], "thread-count-raw"));
  EXPECT_FALSE(answersToLongName(kOptions[kThreadCountRaw], "threadCountRaw"));
}

TEST(UsageFormatter, WrapDocReflowsWithinTheWidth) {
  // At width 9, "one two" takes 7 columns and "three" no longer fits behind it; "three four" would
  // need 10, while "four five" fills exactly 9 and stays together.
  const auto lines = wrapDoc("\n   one two\n      three  four five\n   ", 9);
  EXPECT_EQ(lines, (std::vector<std::string>{"one two", "three", "four five"}));
  EXPECT_TRUE(wrapDoc("  \n ", 10).empty());
  // A word wider than the limit is not split; it gets a line of its own.
  EXPECT_EQ(wrapDoc("averyveryverylongword x", 5),
            (std::vector<std::string>{"averyveryverylongword", "x"}));
}

}  // namespace
}  // namespace kelv::internal
