// Loading the runtime index as a module of a Maven file repository, through the front
// end's fetch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/cache/cache_logger.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/jvm/jvm_channel.h"
#include "darezeva/jvm/jvm_index.h"
#include "darezeva/maven/maven_repository.h"
#include "platform/file_uri.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/cache/archive_fixtures.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::jvm {
namespace {

namespace fs = std::filesystem;

// The pool is created on first use. Its shared pointer is itself allocated and never freed, so the
// pool is not torn down among the static objects at exit.
platform::Executor& pool() {
  static const std::shared_ptr<platform::ThreadPool>* const p =
      new std::shared_ptr<platform::ThreadPool>(platform::fixedThreadPool(2));
  return **p;
}

// Records init, stop and the picked versions, in order.
class PickLog final : public cache::CacheLogger {
 public:
  void init(std::optional<std::int32_t>) override { add("init"); }
  void stop() override { add("stop"); }
  void pickedModuleVersion(std::string_view module, std::string_view version) override {
    add("picked " + std::string(module) + " " + std::string(version));
  }
  // Returns a copy made under the lock, so a test can walk through the events without holding up
  // or racing a thread that still logs.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // The single place where events are written. Fetch steps may report from pool threads, so the
  // order in the list is the order in which they got the lock.
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

constexpr std::string_view kModule = "com.quenfol.jvm:index-linux-amd64";
// Path inside the JAR of an index for one platform. Its document starts directly with the JVM
// names, whereas index.json has the OS and architecture levels around them.
constexpr std::string_view kShortEntry = "darezeva/jvm/indices/v1/linux-amd64.json";

class JvmIndexLoad : public ::testing::Test {
 protected:
  // publish builds its JARs with the zip program, so these tests are skipped where it is not
  // available.
  void SetUp() override { SKIP_WITHOUT_TOOLS("zip"); }

  // Publishes the index module at `version` with a JAR holding `entries`.
  void publish(const std::string& version,
               const std::vector<std::pair<std::string, std::string>>& entries) {
    // Follows the Maven layout: the dots of the group become folders, then come artifact and
    // version, and the files are named artifact-version. For 1.0 the JAR is
    // index-linux-amd64-1.0.jar.
    const fs::path folder = repo_.path() / "com/quenfol/jvm/index-linux-amd64" / version;
    fs::create_directories(folder);
    const std::string base = "index-linux-amd64-" + version;
    test_support::writeFile(folder / (base + ".pom"),
                            "<project><modelVersion>4.0.0</modelVersion>"
                            "<groupId>com.quenfol.jvm</groupId>"
                            "<artifactId>index-linux-amd64</artifactId>"
                            "<version>" +
                                version + "</version></project>");
    // The files to pack are laid out away from the repository and per version, so leftovers of one
    // version cannot slip into the JAR of another.
    const fs::path content = work_.path() / version;
    std::vector<std::string> argv = {"zip", "-q", "-X", (folder / (base + ".jar")).string()};
    for (const auto& [entry, text] : entries) {
      fs::create_directories((content / entry).parent_path());
      test_support::writeFile(content / entry, text);
      argv.push_back(entry);
    }
    // zip refuses to make an archive with nothing in it, so a JAR without an index gets an
    // unrelated file.
    if (entries.empty()) {
      fs::create_directories(content);
      test_support::writeFile(content / "README", "no index here");
      argv.push_back("README");
    }
    // zip runs inside the content folder because the entry names in argv are relative to it and
    // become the paths stored in the JAR.
    cache::testing::runTool(argv, content);
  }
  // File URLs are used in place, so the fetched file is the repository's own.
  fs::path jarOf(const std::string& version) const {
    return repo_.path() / "com/quenfol/jvm/index-linux-amd64" / version /
           ("index-linux-amd64-" + version + ".jar");
  }

  // Every call uses the same cache folder and the same log, so events of successive loads in a
  // test add up in one list.
  cache::FileCache cache() const {
    return cache::FileCache::apply(cacheRoot_.path()).withLogger(log_);
  }
  JvmIndex::Repositories repositories() const {
    return {maven::MavenRepository::apply(platform::fileUriOf(repo_.path()))};
  }
  JvmChannel::FromModule channel(const std::string& version) const {
    return JvmChannel::module(JvmChannel::centralModule("linux", "amd64"), version);
  }
  util::Task<JvmIndex> load(const std::string& version) const {
    return JvmIndex::load(cache(), repositories(), channel(version), "linux", "amd64");
  }

  test_support::ScopedTempDir repo_;
  test_support::ScopedTempDir work_;
  test_support::ScopedTempDir cacheRoot_;
  std::shared_ptr<PickLog> log_ = std::make_shared<PickLog>();
};

TEST_F(JvmIndexLoad, FetchesTheModuleReportsThePickedVersionAndReadsItsJar) {
  // The two versions differ in their kind of index, so the name prefix reveals which JAR was read:
  // "jdk@" comes from the full index in 1.0, an empty prefix from the short one in 1.1.
  publish("1.0", {{"index.json", R"({"linux": {"amd64": {"jdk@zulu": {}}}})"}});
  publish("1.1", {{std::string(kShortEntry), R"({"temurin": {"21": "tgz+https://e/t.tgz"}})"}});
  struct Case {
    const char* name;
    std::string constraint;
    std::string picked;
    std::optional<std::string> prefix;
  };
  // For the interval the report repeats the constraint "[1.0,2.0)", not the version it resolves
  // to. That 1.1 was chosen shows in the empty prefix.
  const Case cases[] = {
      {"a version", "1.0", "1.0", "jdk@"},
      {"an interval", "[1.0,2.0)", "[1.0,2.0)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log still holds the events of the previous row, so the search for this row's report
    // starts here.
    const auto before = log_->events().size();
    const JvmIndex index = load(c.constraint).unsafeRun(pool());
    EXPECT_EQ(index.namePrefix(), c.prefix);
    // The fetch's own steps start and stop the logger too; the report has a use of its own.
    const std::vector<std::string> events = log_->events();
    const std::string picked = "picked " + std::string(kModule) + " " + c.picked;
    const auto at =
        std::find(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(), picked);
    ASSERT_NE(at, events.end());
    EXPECT_EQ(*(at - 1), "init");
    ASSERT_NE(at + 1, events.end());
    EXPECT_EQ(*(at + 1), "stop");
    // The pointer difference is the row number, so the total must be 1 after the first row and 2
    // after the second: one report per load.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.starts_with("picked"); }),
              static_cast<std::ptrdiff_t>(&c - cases + 1));
  }
}

TEST_F(JvmIndexLoad, TheTaskIsLazyAndEveryRunFetchesAgain) {
  // The same task object is run twice. Building it logs nothing, the first run fails because the
  // repository is empty, and the second succeeds after publishing, so a failure is not kept in the
  // task.
  const util::Task<JvmIndex> task = load("1.0");
  EXPECT_TRUE(log_->events().empty());
  EXPECT_THROW((void)task.unsafeRun(pool()), std::exception) << "nothing published yet";
  publish("1.0", {{std::string(kShortEntry), "{}"}});
  EXPECT_EQ(task.unsafeRun(pool()).content().at("linux").at("amd64").size(), 0u);
}

TEST_F(JvmIndexLoad, AModuleWithoutAnEntryIsAFailureValueOrTheLoadsFailure) {
  publish("1.0", {});
  // The same missing entry shows up in two ways. fromModule completes and returns the failure as
  // an exception pointer to inspect, while load throws a JvmIndexError that names the module and
  // carries the detailed error as its cause.
  const auto value = JvmIndex::fromModule(cache(), repositories(), channel("1.0"), "linux", "amd64")
                         .unsafeRun(pool());
  ASSERT_FALSE(value);
  const std::string expected =
      std::string(kShortEntry) + " or index.json not found in " + jarOf("1.0").string();
  EXPECT_TRUE(test_support::throwsWithMessage<std::exception>(
      [&] { std::rethrow_exception(value.error()); }, expected));
  try {
    (void)load("1.0").unsafeRun(pool());
    ADD_FAILURE() << "the load succeeded";
  } catch (const JvmIndexError& e) {
    EXPECT_EQ(std::string(e.what()), "No index found in " + std::string(kModule));
    EXPECT_TRUE(test_support::throwsWithMessage<std::exception>(
        [&] { std::rethrow_exception(e.cause()); }, expected));
  }
}

TEST_F(JvmIndexLoad, FetchAndParseFailuresFailTheLoad) {
  publish("1.0", {{std::string(kShortEntry), "{broken"}});
  // The message joins JAR path and entry with "!", which tells a broken document inside the JAR
  // from a missing one.
  EXPECT_TRUE(test_support::throwsWithMessage<JvmIndexError>(
      [&] { (void)load("1.0").unsafeRun(pool()); },
      "Error parsing " + jarOf("1.0").string() + "!" + std::string(kShortEntry)));
  // Version 2.0 was never published, so the fetch fails before there is a JAR to read. The
  // JvmIndexError handler comes first so that such an error is flagged instead of being accepted
  // by the general handler.
  try {
    (void)load("2.0").unsafeRun(pool());
    ADD_FAILURE() << "the load succeeded";
  } catch (const JvmIndexError& e) {
    ADD_FAILURE() << "a fetch failure is not an index failure: " << e.what();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("index-linux-amd64"), std::string::npos) << e.what();
  }
}

// The overload without OS and architecture settles the platform during the call, not when the task
// runs.
TEST(JvmIndexLoadPlatform, LoadWorksOutThisMachinesPlatformAtOnce) {
  // On a platform this machine's channel names, load builds a task without running it.
  if (!JvmChannel::currentOs() || !JvmChannel::currentArchitecture()) {
    EXPECT_ANY_THROW((void)JvmIndex::load(cache::FileCache::apply("/nonexistent"), {},
                                          JvmChannel::module(JvmChannel::centralModule(), "1")));
  } else {
    // There are no repositories to fetch from and the cache folder does not exist, so the call can
    // succeed only because the task is not run.
    EXPECT_NO_THROW((void)JvmIndex::load(cache::FileCache::apply("/nonexistent"), {},
                                         JvmChannel::module(JvmChannel::centralModule(), "1")));
  }
}

}  // namespace
}  // namespace darezeva::jvm
