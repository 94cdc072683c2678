/*
 * Checks Orders::allConfigurations0 against a table of small inheritance graphs. Each input maps a
 * configuration to its direct parents, and each expected closure maps it to itself plus every
 * ancestor reached from it. The table also fixes the outcome for cycles, repeated parents and
 * parents without an entry of their own.
 */
#include "darezeva/core/orders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace darezeva::core {
namespace {

using ConfigMap = std::map<Configuration, std::vector<Configuration>>;
using Closure = std::map<Configuration, std::set<Configuration>>;

Configuration c(const char* s) { return Configuration(s); }

struct Case {
  std::string label;
  ConfigMap input;
  // Sets leave the order in which ancestors are found out of the check, and hold a parent listed
  // twice just once.
  Closure expected;
};

TEST(Orders, AllConfigurationsIsTheInheritanceClosure) {
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"maven scopes",
       {{c("compile"), {}}, {c("runtime"), {c("compile")}}, {c("test"), {c("runtime")}}},
       {{c("compile"), {c("compile")}},
        {c("runtime"), {c("runtime"), c("compile")}},
        {c("test"), {c("test"), c("runtime"), c("compile")}}}},
      {"undeclared parent is included, not expanded, and has no entry",
       {{c("compile"), {}},
        {c("runtime"), {c("compile")}},
        {c("default"), {c("runtime"), c("master")}}},
       {{c("compile"), {c("compile")}},
        {c("runtime"), {c("runtime"), c("compile")}},
        {c("default"), {c("default"), c("master"), c("runtime"), c("compile")}}}},
      {"two-cycle",
       {{c("a"), {c("b")}}, {c("b"), {c("a")}}},
       {{c("a"), {c("a"), c("b")}}, {c("b"), {c("a"), c("b")}}}},
      {"self-cycle", {{c("a"), {c("a")}}}, {{c("a"), {c("a")}}}},
      {"repeated parent",
       {{c("a"), {c("b"), c("b")}}, {c("b"), {}}},
       {{c("a"), {c("a"), c("b")}}, {c("b"), {c("b")}}}},
      {"diamond with a longer cycle",
       {{c("top"), {c("l"), c("r")}},
        {c("l"), {c("base")}},
        {c("r"), {c("base")}},
        {c("base"), {c("top")}}},
       {{c("top"), {c("top"), c("l"), c("r"), c("base")}},
        {c("l"), {c("top"), c("l"), c("r"), c("base")}},
        {c("r"), {c("top"), c("l"), c("r"), c("base")}},
        {c("base"), {c("top"), c("l"), c("r"), c("base")}}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    // The maps are compared whole, so a surplus entry fails as a missing one does: master,
    // inherited by default but never declared, must not become a key of the result.
    EXPECT_EQ(Orders::allConfigurations0(tc.input), tc.expected);
  }
}

}  // namespace
}  // namespace darezeva::core
