#include "platform/printing.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

namespace platform {
namespace {

struct Leaf {
  std::string v;
  std::string toString() const { return "Leaf(" + v + ")"; }
};

TEST(Printing, RecordsOptionalsAndCollections) {
  EXPECT_EQ(printed(std::optional<Leaf>{}), "None");
  EXPECT_EQ(printed(std::optional<Leaf>{Leaf{"x"}}), "Some(Leaf(x))");
  EXPECT_EQ(printed(std::vector<int>{1, 2}), "List(1, 2)");
  EXPECT_EQ(printedSequence("Set", std::vector<std::string>{"a", "b"}), "Set(a, b)");
  EXPECT_EQ(printedMap(std::map<std::string, int>{{"k", 1}, {"l", 2}}), "Map(k -> 1, l -> 2)");
  EXPECT_EQ(printRecord("R", std::string("a"), true, 3, std::optional<int>{}),
            "R(a, true, 3, None)");
  EXPECT_EQ(printed(std::set<std::string>{"b", "a"}), "Set(a, b)");
  EXPECT_EQ(printed(std::set<int>{}), "Set()");
  EXPECT_EQ(printed(std::pair<Leaf, int>{Leaf{"x"}, 2}), "(Leaf(x),2)");
  EXPECT_EQ(printed(std::set<std::pair<std::string, std::string>>{{"o", "n"}}), "Set((o,n))");
  RecordPrinter launcher("C", kLauncherSeparator);
  launcher.field(false).field(std::vector<std::string>{});
  EXPECT_EQ(std::move(launcher).str(), "C(false,List())");
}

TEST(Printing, ListsWithTheirOwnElementForm) {
  const std::vector<int> values{1, 22, 333};
  const auto length = [](int v) { return std::to_string(std::to_string(v).size()); };
  EXPECT_EQ(printedList(values, length), "List(1, 2, 3)");
  EXPECT_EQ(printedList(std::vector<int>{}, length), "List()");
  EXPECT_EQ(printedSequenceBy("Seq", values, length, kLauncherSeparator), "Seq(1,2,3)");
  EXPECT_EQ(printedSequence("List", values), printed(values));
}

}  // namespace
}  // namespace platform
