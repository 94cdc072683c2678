/*
 * Checks the life cycle of a cache logger: `init` before the work, `stop` after it, and which
 * failure wins when one of the steps throws. The same rules are tested twice, first for `use`,
 * which runs a block directly, and then for `using_`, which wraps a task and applies them at each
 * run of it. A recording logger notes the calls in order, and the tests compare that list. Loggers
 * made by `nop` get a shortcut in which the task comes back unwrapped.
 */
#include "darezeva/cache/cache_logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/thread_pool.h"
#include "tests/support/expect_error.h"

namespace darezeva::cache {
namespace {

using namespace std::chrono_literals;

// Records its lifecycle calls, and fails `init` or `stop` when told to.
class RecordingLogger final : public CacheLogger {
 public:
  // The flags choose which step throws, so one class covers every failure case.
  RecordingLogger(bool failInit = false, bool failStop = false)
      : failInit_(failInit), failStop_(failStop) {}

  void init(std::optional<std::int32_t> sizeHint) override {
    // The call is recorded before the throw, so a failing `init` or `stop` still shows up in the
    // list as attempted.
    record(sizeHint ? "init " + std::to_string(*sizeHint) : "init");
    if (failInit_) throw std::runtime_error("init failed");
  }
  void stop() override {
    record("stop");
    if (failStop_) throw std::runtime_error("stop failed");
  }
  void record(const std::string& call) {
    // Tasks run on a pool may record from another thread than the one reading the list, so both
    // sides take the mutex.
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::vector<std::string> calls() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, which later calls can't change while the test compares
    // it.
    return calls_;
  }

 private:
  bool failInit_;
  bool failStop_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

using Calls = std::vector<std::string>;

TEST(CacheLogger, TheNopLoggerAcceptsEveryEvent) {
  const std::shared_ptr<CacheLogger> logger = CacheLogger::nop();
  const util::Artifact artifact = util::Artifact::apply("https://h/x.jar");
  logger->init();
  logger->init(3);
  logger->checkInitialized();
  logger->checkingArtifact("u", artifact);
  logger->checkingUpdates("u", 1);
  logger->checkingUpdatesResult("u", 1, std::nullopt);
  logger->downloadLength("u", 10, 2, true);
  logger->downloadProgress("u", 5);
  logger->downloadedArtifact("u", false);
  logger->downloadingArtifact("u", artifact);
  logger->foundLocally("u");
  logger->gettingLength("u");
  logger->gettingLengthResult("u", std::nullopt);
  logger->pickedModuleVersion("org:name", "1.0");
  logger->removedCorruptFile("u", "wrong checksum: x");
  // Stopping twice in a row must be harmless for this logger.
  logger->stop();
  logger->stop();
  // Each call gives a logger of its own.
  EXPECT_NE(CacheLogger::nop(), CacheLogger::nop());
}

TEST(CacheLogger, UseRunsTheBlockBetweenInitAndStop) {
  auto logger = std::make_shared<RecordingLogger>();
  // The block records into the same list, which places it between the two life cycle calls.
  logger->use([&] { logger->record("block"); });
  EXPECT_EQ(logger->calls(), (Calls{"init", "block", "stop"}));

  auto nop = CacheLogger::nop();
  int runs = 0;
  nop->use([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(CacheLogger, UseStopsAfterAFailingBlockAndPassesItsFailureOn) {
  auto logger = std::make_shared<RecordingLogger>();
  // The block's own exception type and message must arrive, though `stop` runs between the throw
  // and the caller.
  EXPECT_THROW_MESSAGE(logger->use([] { throw std::out_of_range("block failed"); }),
                       std::out_of_range, "block failed");
  EXPECT_EQ(logger->calls(), (Calls{"init", "stop"}));
}

TEST(CacheLogger, UseWithAFailingInitRunsNothingElse) {
  // An `init` that failed is not paired with a `stop`, so the list ends after the first entry.
  auto logger = std::make_shared<RecordingLogger>(true, false);
  bool ran = false;
  EXPECT_THROW_MESSAGE(logger->use([&] { ran = true; }), std::runtime_error, "init failed");
  EXPECT_FALSE(ran);
  EXPECT_EQ(logger->calls(), (Calls{"init"}));
}

TEST(CacheLogger, AFailingStopReplacesTheBlocksOutcome) {
  auto logger = std::make_shared<RecordingLogger>(false, true);
  EXPECT_THROW_MESSAGE(logger->use([] {}), std::runtime_error, "stop failed");
  // Both the block and `stop` fail here, and the caller sees the failure of `stop`; the block's
  // `out_of_range` is lost.
  EXPECT_THROW_MESSAGE(logger->use([] { throw std::out_of_range("block failed"); }),
                       std::runtime_error, "stop failed");
}

class UsingTest : public testing::Test {
 protected:
  platform::ThreadPool pool_{2, platform::ThreadFactory("using"), 1min};
};

TEST_F(UsingTest, WrapsATaskBetweenInitAndStopAtEachRun) {
  auto logger = std::make_shared<RecordingLogger>();
  // The lambda holds the shared pointer by value, so the logger lives as long as the task does.
  const auto inner = util::Task<int>::delay([logger] {
    logger->record("task");
    return 42;
  });
  const CacheLogger::Using wrapper = logger->using_();
  EXPECT_EQ(wrapper.logger(), logger);
  const util::Task<int> wrapped = wrapper.apply(inner);
  // Building the task calls neither init nor stop.
  EXPECT_TRUE(logger->calls().empty());

  EXPECT_EQ(wrapped.unsafeRun(pool_), 42);
  EXPECT_EQ(logger->calls(), (Calls{"init", "task", "stop"}));
  // A task can be run again, and the second run goes through the whole sequence anew instead of
  // returning a stored result.
  EXPECT_EQ(wrapped.unsafeRun(pool_), 42);
  EXPECT_EQ(logger->calls(), (Calls{"init", "task", "stop", "init", "task", "stop"}));
}

TEST_F(UsingTest, AFailingTaskFailsWithItsOwnFailureAfterStop) {
  auto logger = std::make_shared<RecordingLogger>();
  // The failure is kept as an exception pointer, which preserves its type, so the run can rethrow
  // it as `out_of_range`.
  const auto failing = util::Task<int>::fail(std::make_exception_ptr(std::out_of_range("bad")));
  EXPECT_THROW_MESSAGE((void)logger->using_().apply(failing).unsafeRun(pool_), std::out_of_range,
                       "bad");
  EXPECT_EQ(logger->calls(), (Calls{"init", "stop"}));

  const auto nopWrapped = CacheLogger::nop()->using_().apply(util::Task<std::string>::point("v"));
  EXPECT_EQ(nopWrapped.unsafeRun(pool_), "v");
}

TEST_F(UsingTest, AFailingStopFailsTheTaskWhateverItGave) {
  auto logger = std::make_shared<RecordingLogger>(false, true);
  EXPECT_THROW_MESSAGE((void)logger->using_().apply(util::Task<int>::point(1)).unsafeRun(pool_),
                       std::runtime_error, "stop failed");
  // As with `use`, the failure of `stop` replaces the task's own.
  const auto failing = util::Task<int>::fail(std::make_exception_ptr(std::out_of_range("bad")));
  EXPECT_THROW_MESSAGE((void)logger->using_().apply(failing).unsafeRun(pool_), std::runtime_error,
                       "stop failed");
}

TEST_F(UsingTest, AFailingInitRunsNeitherTheTaskNorStop) {
  auto logger = std::make_shared<RecordingLogger>(true, false);
  // The flag is shared by value with the task, so it stays valid wherever and whenever the task
  // runs.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  const auto inner = util::Task<int>::delay([ran] {
    *ran = true;
    return 1;
  });
  EXPECT_THROW_MESSAGE((void)logger->using_().apply(inner).unsafeRun(pool_), std::runtime_error,
                       "init failed");
  EXPECT_FALSE(*ran);
  EXPECT_EQ(logger->calls(), (Calls{"init"}));
}

// Overrides nothing, like the nop logger, yet is a logger class of its own.
class QuietLogger final : public CacheLogger {};

TEST_F(UsingTest, OnlyTheLoggersOfNopGiveTheTaskItself) {
  const auto inner = util::Task<int>::point(7);
  struct Case {
    std::string name;
    std::shared_ptr<CacheLogger> logger;
    bool nop;
  };
  // The quiet logger does as little as the nop one but is still wrapped: the shortcut depends on
  // the logger coming from `nop`, not on what it overrides. The recording logger must stay last,
  // since it is fetched with `back()` below.
  const std::vector<Case> cases = {{"nop", CacheLogger::nop(), true},
                                   {"another nop", CacheLogger::nop(), true},
                                   {"quiet", std::make_shared<QuietLogger>(), false},
                                   {"recording", std::make_shared<RecordingLogger>(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.logger->isNop(), c.nop);
    const util::Task<int> wrapped = c.logger->using_().apply(inner);
    // Equality with the inner task tells whether the task itself came back or a wrapper around it.
    EXPECT_EQ(wrapped == inner, c.nop);
    EXPECT_EQ(wrapped.unsafeRun(pool_), 7);
  }
  auto recording = std::static_pointer_cast<RecordingLogger>(cases.back().logger);
  // The inner task records nothing, so its single run leaves just the two life cycle calls.
  EXPECT_EQ(recording->calls(), (Calls{"init", "stop"}));
}

TEST(CacheLogger, UsingNeedsALoggerOwnedBySharedPointer) {
  // The wrapper shares ownership of its logger, which an object on the stack can't offer, so the
  // request fails at once instead of leaving a dangling pointer.
  RecordingLogger unowned;
  EXPECT_THROW((void)unowned.using_(), std::bad_weak_ptr);
}

}  // namespace
}  // namespace darezeva::cache
