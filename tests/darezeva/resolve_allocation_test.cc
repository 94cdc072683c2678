// The resolve request's task, in a program that counts allocations: the steps of a run
// share one copy of the request instead of each making its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/cache/file_cache.h"
#include "darezeva/resolve.h"
#include "tests/support/counted_allocation.h"
#include "tests/support/temp_dir.h"

namespace darezeva {
namespace {

namespace fs = std::filesystem;

// Configuration files whose paths each take allocations of their own when copied.
std::vector<fs::path> longConfFiles(int n) {
  std::vector<fs::path> files;
  for (int i = 0; i < n; ++i) {
    files.push_back(
        fs::path("/a-folder-name-longer-than-a-short-string") /
        ("a-configuration-file-name-longer-than-a-short-string-" + std::to_string(i) + ".json"));
  }
  return files;
}

long allocationsOf(const auto& work) {
  const long before = test_support::allocationCount();
  work();
  return test_support::allocationCount() - before;
}

TEST(ResolveWithCountedAllocation, BuildingTheTaskCopiesTheRequestOnce) {
  test_support::ScopedTempDir cache;
  const Resolve plain = Resolve::apply(cache::FileCache::apply(cache.path()));
  const std::vector<fs::path> files = longConfFiles(8);
  const Resolve withFiles = plain.withConfFiles(files);
  // What one more copy of the request costs: the copy of its configuration files.
  const long perCopy = allocationsOf([&] {
    const std::vector<fs::path> copy = files;
    ASSERT_EQ(copy.size(), files.size());
  });
  ASSERT_GT(perCopy, static_cast<long>(files.size()));
  using Build = std::function<util::Task<core::Resolution>(const Resolve&)>;
  const std::vector<std::pair<std::string, Build>> builds = {
      {"io", [](const Resolve& r) { return r.io(); }},
      {"ioWithConflicts", [](const Resolve& r) {
         return r.ioWithConflicts().map(
             [](const std::pair<core::Resolution, Resolve::Conflicts>& p) { return p.first; });
       }}};
  for (const auto& [name, build] : builds) {
    SCOPED_TRACE(name);
    (void)build(plain);
    (void)build(withFiles);
    const long without = allocationsOf([&] { (void)build(plain); });
    const long with = allocationsOf([&] { (void)build(withFiles); });
    EXPECT_EQ(with - without, perCopy) << "without " << without << ", with " << with;
  }
}

}  // namespace
}  // namespace darezeva
