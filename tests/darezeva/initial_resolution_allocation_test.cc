// The first state of a resolve, in a program that counts allocations: a request without
// a base copies the state only for what changes from one resolve to the next.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/initial_resolution.h"
#include "tests/support/counted_allocation.h"

namespace darezeva {
namespace {

using core::Dependency;
using core::Resolution;
using params::ResolutionParams;

// The fewest allocations of a few runs of `work`, on the calling thread only.
long fewestAllocations(const std::function<void()>& work) {
  long fewest = -1;
  for (int run = 0; run < 3; ++run) {
    const long before = test_support::allocationCount();
    work();
    const long made = test_support::allocationCount() - before;
    if (fewest < 0 || made < fewest) fewest = made;
  }
  return fewest;
}

TEST(InitialResolutionWithCountedAllocation, TheRunningSystemAndJavaVersionCostNoCopyOfTheState) {
  const std::vector<Dependency> roots = {Dependency::apply(
      core::Module::apply(core::Organization("org.example"), core::ModuleName("app"), {}),
      version::VersionConstraint::Lazy("1.0"))};
  const platform::SystemProperties none;
  const core::Activation::Os os = core::Activation::Os::apply("arm", {"unix"}, "given", "1");
  struct Case {
    std::string name;
    ResolutionParams params;
  };
  // The values are handles: taking them costs no allocation, only setting them on a
  // state would.
  const std::vector<Case> cases = {
      {"defaults of the state", ResolutionParams()
                                    .withOsInfoOpt(core::Activation::Os::empty())
                                    .withUseSystemJdkVersion(false)},
      {"system and Java version",
       ResolutionParams().withOsInfoOpt(os).withJdkVersionOpt0(version::Version("17.0.1"))},
      {"system only", ResolutionParams().withOsInfoOpt(os).withUseSystemJdkVersion(false)},
  };
  std::vector<long> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto initial = [&] {
      return initialResolution(roots, c.params, std::nullopt, std::nullopt, {}, none);
    };
    const Resolution first = initial();
    EXPECT_EQ(first.osInfo(), c.params.osInfoOpt().value());
    EXPECT_EQ(first.jdkVersion0(), c.params.jdkVersionOpt0());
    EXPECT_EQ(first.rootDependencies(), roots);
    std::optional<Resolution> again;
    made.push_back(fewestAllocations([&] { again = initial(); }));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toString(), first.toString());
  }
  for (std::size_t i = 1; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(made[i], made[0]);
  }
}

}  // namespace
}  // namespace darezeva
