// The derived values of a new project asked for first by many threads at once.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "darezeva/core/project.h"
#include "model_values.h"
#include "tests/support/concurrency.h"
#include "tests/support/projects.h"

namespace darezeva::core {
namespace {

using namespace testing;

constexpr int kThreads = 16;

// A project no other test has made, with configurations and variants to derive from.
Project freshProject(const std::string& name) {
  Project::Variants variants;
  variants.emplace(Variant::Attributes("runtime"),
                   Project::VariantAttributes{{"org.gradle.category", "library"},
                                              {"org.gradle.usage", "java-runtime"}});
  return test_support::emptyProject(mod("concurrency", name), "1.0")
      .withConfigurations(
          {{Configuration("compile"), {}}, {Configuration("runtime"), {Configuration("compile")}}})
      .withVariants(variants);
}

// Each row lets 16 threads ask a new project for one value at once. The counter must rise by
// exactly one, and all threads must see the same result.
TEST(ProjectConcurrency, EachDerivedValueIsComputedOnceAndSeenByEveryThread) {
  struct Case {
    std::string name;
    // The address of the value for values kept by reference, else the value itself.
    std::function<std::intptr_t(const Project&)> read;
  };
  const std::vector<Case> cases = {
      {"hashCode", [](const Project& p) { return std::intptr_t{p.hashCode()}; }},
      {"allConfigurations",
       [](const Project& p) { return reinterpret_cast<std::intptr_t>(&p.allConfigurations()); }},
      {"depMgmtEquivalentConfigurations",
       [](const Project& p) {
         return reinterpret_cast<std::intptr_t>(&p.depMgmtEquivalentConfigurations());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value is computed on first request, so a project reused from an earlier row could already
    // hold it.
    const Project p = freshProject(c.name);
    std::vector<std::intptr_t> seen(kThreads);
    // The counter belongs to the class and not to p, so only the difference counts, and nothing
    // else may derive a value in between.
    const std::size_t before = Project::derivedComputations();
    // The vector needs no lock as long as each thread gets an i of its own.
    test_support::runConcurrently(kThreads, [&](int i) { seen[i] = c.read(p); });
    EXPECT_EQ(Project::derivedComputations() - before, 1u);
    for (std::intptr_t s : seen) EXPECT_EQ(s, seen.front());
    EXPECT_EQ(c.read(p), seen.front());
  }
}

TEST(ProjectConcurrency, CopiesMadeWhileOthersReadComputeTheirOwnValues) {
  const Project p = freshProject("copies");
  std::vector<std::int32_t> hashes(kThreads);
  test_support::runConcurrently(kThreads, [&](int i) {
    // i % 2 gives two contents: even threads build one, odd threads the other.
    const Project copy = p.withProperties({{"thread", std::to_string(i % 2)}});
    hashes[i] = copy.hashCode();
    EXPECT_EQ(copy.allConfigurations().size(), 2u);
    // Reads the shared project while other threads are still copying from it.
    EXPECT_EQ(p.depMgmtEquivalentConfigurations().size(), 1u);
  });
  // Slots 0 and 1 serve as references, so the loop starts at 2; slot 7, for example, must equal
  // slot 1.
  for (int i = 2; i < kThreads; ++i) EXPECT_EQ(hashes[i], hashes[i % 2]);
  EXPECT_NE(hashes[0], hashes[1]);
}

}  // namespace
}  // namespace darezeva::core
