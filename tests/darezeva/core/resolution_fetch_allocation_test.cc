// The engine's batch fetch function in a program that counts allocations: a run hands
// the function along from step to step, and a copy must not copy what it fetches through.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "darezeva/core/resolution_process.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/util/sync.h"
#include "tests/support/counted_allocation.h"

namespace darezeva::core {
namespace {

// A fetch function that holds a text of its own, as the cache's functions hold theirs.
Repository::Fetch fetchNamed(const std::string& name) {
  return [name](const util::Artifact&) {
    return util::EitherT<std::string, std::string>::point(std::string(name));
  };
}

TEST(BatchFetchWithCountedAllocation, ACopyCostsOneAllocationWhateverItFetchesThrough) {
  struct Case {
    const char* name;
    int repositories;
    int fallbacks;
  };
  const Case cases[] = {{"one repository, no fallback", 1, 0},
                        {"three repositories, two fallbacks", 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResolutionProcess::Repositories repositories;
    for (int i = 0; i < c.repositories; ++i) {
      repositories.push_back(
          maven::MavenRepository::apply("file:///a/repository/" + std::to_string(i)));
    }
    ResolutionProcess::Fetches fallbacks;
    for (int i = 0; i < c.fallbacks; ++i) {
      fallbacks.push_back(fetchNamed("a fallback fetch function name " + std::to_string(i)));
    }
    const ResolutionProcess::BatchFetch fetch = ResolutionProcess::fetch0(
        repositories, fetchNamed("the main fetch function, with a long name"), fallbacks,
        util::PlatformTaskCompanion::TaskSyncInstance);
    const long before = test_support::allocationCount();
    const ResolutionProcess::BatchFetch copy = fetch;
    const long made = test_support::allocationCount() - before;
    ASSERT_TRUE(static_cast<bool>(copy));
    // The function object itself; what it reads through is shared.
    EXPECT_EQ(made, 1);
  }
}

}  // namespace
}  // namespace darezeva::core
