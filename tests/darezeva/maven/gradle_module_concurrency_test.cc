/*
 * Uses GradleModule and WebPage from several threads at once. One test shares a single decoded
 * variant and has all threads ask for its attribute map together, and the other gives each thread
 * its own decoding and listing work. Threads only record results, and the checks run on the main
 * thread after every join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/maven/gradle_module.h"
#include "darezeva/util/web_page.h"

namespace darezeva::maven {
namespace {

constexpr int kThreads = 8;

// First use of a variant's attribute map from many threads computes one map that all see.
TEST(GradleModuleConcurrency, AttributesMapOnFirstUseFromManyThreads) {
  const GradleModule module = GradleModule::decode(
      R"({"formatVersion": "1.1", "component": {"group": "g", "module": "m", "version": "1"},
      "variants": [{"name": "api", "attributes": {"a": 1, "b": "x"}}]})");
  const GradleModule::Variant& variant = module.variants[0];
  // Each thread writes only its own slot and the vector is not resized meanwhile, so no lock is
  // needed.
  std::vector<const std::map<std::string, std::string>*> seen(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = &variant.attributesMap();
    });
  go = true;
  for (std::thread& t : threads) t.join();
  // Equal addresses, not just equal contents, show that a single map was kept.
  for (const auto* map : seen) EXPECT_EQ(map, seen[0]);
  EXPECT_EQ(*seen[0], (std::map<std::string, std::string>{{"a", "1"}, {"b", "x"}}));
}

// Decoding, conversion and folder pages share nothing between calls.
TEST(GradleModuleConcurrency, DecodesConvertsAndListsOnManyThreads) {
  const std::string document =
      R"({"formatVersion": "1.1", "component": {"group": "g", "module": "m", "version": "1"},
      "variants": [{"name": "api", "dependencies": [{"group": "d", "module": "e",
      "version": {"requires": "2"}}], "files": [{"name": "m-1.jar", "url": "m-1.jar"}]}]})";
  // The counter is atomic because all threads raise it; a full run reaches 8 * 20 = 160.
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        const core::Project project = GradleModule::decode(document).project(std::nullopt);
        // The page links to a parent folder, a file and a subfolder, and only the file m-1.jar may
        // be listed.
        const auto files = util::WebPage::listFiles(
            "https://h/", "<a href=\"../\">up</a><a href=\"m-1.jar\">m</a><a href=\"1/\">1</a>");
        if (project.dependencies0().size() == 1 && files == std::vector<std::string>{"m-1.jar"})
          ++good;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(good.load(), kThreads * 20);
}

}  // namespace
}  // namespace darezeva::maven
