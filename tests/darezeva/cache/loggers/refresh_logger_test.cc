#include "darezeva/cache/loggers/refresh_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/cache/loggers/console_writer.h"
#include "darezeva/cache/loggers/fallback_refresh_display.h"
#include "darezeva/cache/loggers/file_type_refresh_display.h"
#include "darezeva/cache/loggers/progress_bar_refresh_display.h"
#include "darezeva/core/validation.h"
#include "darezeva/paths/util.h"
#include "darezeva/util/artifact.h"
#include "platform/byte_stream.h"
#include "platform/thread_name.h"
#include "tests/darezeva/cache/loggers/entries.h"
#include "tests/support/concurrency.h"
#include "tests/support/expect_error.h"
#include "tests/support/manual_clock.h"

namespace darezeva::cache::loggers {
namespace {

using namespace std::chrono_literals;
using testing::check;
using testing::download;
using testing::kStart;

// One call of the display interface, as the display saw it.
struct Call {
  std::string what;  // "newEntry", "removeEntry", "update", "stop", "sizeHint"
  std::string url;
  std::optional<RefreshInfo> info;
  std::vector<RefreshEntry> done;
  std::vector<RefreshEntry> downloads;
  bool changed = false;
  std::string thread;
};

Call event(std::string what, std::string url = {}, std::optional<RefreshInfo> info = {}) {
  Call call;
  call.what = std::move(what);
  call.url = std::move(url);
  call.info = std::move(info);
  return call;
}

// A display that records its calls; hooks let a test slow down or fail an update.
class RecordingDisplay final : public RefreshDisplay {
 public:
  explicit RecordingDisplay(std::chrono::milliseconds interval) : interval_(interval) {}

  std::function<void()> onUpdate = [] {};
  std::function<void()> onStop = [] {};

  void newEntry(platform::OutputStream&, const std::string& url, const RefreshInfo& info) override {
    record(event("newEntry", url, info));
  }
  std::chrono::milliseconds refreshInterval() const override { return interval_; }
  void removeEntry(platform::OutputStream&, const std::string& url,
                   const RefreshInfo& info) override {
    record(event("removeEntry", url, info));
  }
  void sizeHint(std::int32_t count) override { record(event("sizeHint", std::to_string(count))); }
  void stop(platform::OutputStream&) override {
    onStop();
    record(event("stop"));
  }
  void update(platform::OutputStream&, const std::vector<RefreshEntry>& done,
              const std::vector<RefreshEntry>& downloads, bool changed) override {
    Call call = event("update");
    call.done = done;
    call.downloads = downloads;
    call.changed = changed;
    call.thread = platform::currentThreadName();
    record(std::move(call));
    onUpdate();
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int count(const std::string& what) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.what == what; }));
  }
  // The last update call.
  Call lastUpdate() const {
    std::lock_guard lock(mutex_);
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
      if (it->what == "update") return *it;
    }
    ADD_FAILURE() << "no update";
    return {};
  }

 private:
  void record(Call call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

const util::Artifact& anArtifact() {
  static const util::Artifact artifact = util::Artifact::apply("https://repo.example/a.jar");
  return artifact;
}

// A logger whose timer never ticks during a test (an interval of an hour): the test runs
// the ticks itself.
struct ManualLogger {
  test_support::ManualClock clock{kStart};
  std::shared_ptr<RecordingDisplay> display = std::make_shared<RecordingDisplay>(1h);
  std::shared_ptr<platform::StringOutputStream> out =
      std::make_shared<platform::StringOutputStream>();
  std::shared_ptr<RefreshLogger> logger =
      std::make_shared<RefreshLogger>(out, display, clock.function());

  ManualLogger() { logger->init(); }
  // Runs one tick and returns what the display got.
  Call tick() {
    logger->updateRunnable()->run();
    return display->lastUpdate();
  }
};

std::vector<std::string> urls(const std::vector<RefreshEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.first);
  return out;
}

TEST(RefreshLogger, ReportsADownloadFromItsStartToItsEnd) {
  ManualLogger m;
  const std::string url = "https://repo.example/a.jar";
  m.logger->downloadingArtifact(url, anArtifact());
  const RefreshInfo started = download(0);
  ASSERT_EQ(m.display->calls().size(), 1u);
  EXPECT_EQ(m.display->calls()[0].what, "newEntry");
  EXPECT_EQ(m.display->calls()[0].info, started);

  m.clock.advance(300);
  m.logger->downloadLength(url, 4000, 500, true);
  m.logger->downloadProgress(url, 1000);
  const RefreshInfo progressed = download(1000, 4000, true, true, 500);
  Call tick = m.tick();
  EXPECT_TRUE(tick.changed);
  EXPECT_TRUE(tick.done.empty());
  EXPECT_EQ(tick.downloads, (std::vector<RefreshEntry>{{url, progressed}}));

  m.logger->downloadedArtifact(url, true);
  EXPECT_EQ(m.display->calls().back().what, "removeEntry");
  EXPECT_EQ(m.display->calls().back().info, progressed);
  tick = m.tick();
  EXPECT_TRUE(tick.changed);
  EXPECT_EQ(tick.done, (std::vector<RefreshEntry>{{url, progressed}}));
  EXPECT_TRUE(tick.downloads.empty());

  // The done entry reaches the display once; a tick without events hands empty lists.
  tick = m.tick();
  EXPECT_FALSE(tick.changed);
  EXPECT_TRUE(tick.done.empty());
  EXPECT_TRUE(tick.downloads.empty());
}

TEST(RefreshLogger, AFailedDownloadReachesNoDoneList) {
  ManualLogger m;
  const std::string url = "https://repo.example/a.jar";
  m.logger->downloadingArtifact(url, anArtifact());
  (void)m.tick();
  m.logger->downloadedArtifact(url, false);
  EXPECT_EQ(m.display->calls().back().info, download(0, std::nullopt, false, false));
  const Call tick = m.tick();
  EXPECT_TRUE(tick.changed);
  EXPECT_TRUE(tick.done.empty());
  EXPECT_TRUE(tick.downloads.empty());
}

TEST(RefreshLogger, AnUpdateCheckSucceedsUnlessTheServerHasANewerFile) {
  struct Case {
    std::optional<std::int64_t> local;
    std::optional<std::int64_t> remote;
    bool success;
  };
  const Case cases[] = {{1000, 2000, false},         {1000, 1000, true},
                        {1000, 999, true},           {1000, std::nullopt, true},
                        {std::nullopt, 2000, false}, {std::nullopt, std::nullopt, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(check(c.local, c.remote).toString());
    ManualLogger m;
    const std::string url = "https://repo.example/maven-metadata.xml";
    m.logger->checkingUpdates(url, c.local);
    EXPECT_EQ(m.display->calls().back().info, check(c.local, std::nullopt));
    EXPECT_EQ(m.tick().downloads, (std::vector<RefreshEntry>{{url, check(c.local, std::nullopt)}}));
    m.logger->checkingUpdatesResult(url, c.local, c.remote);
    EXPECT_EQ(m.display->calls().back().info, check(c.local, std::nullopt, false, c.success));
    const Call tick = m.tick();
    if (c.success) {
      EXPECT_EQ(tick.done, (std::vector<RefreshEntry>{{url, check(c.local, c.remote, true)}}));
    } else {
      EXPECT_TRUE(tick.done.empty());
    }
    EXPECT_TRUE(tick.downloads.empty());
  }
}

TEST(RefreshLogger, HandsTheMostAdvancedDownloadsFirstAndNotANumberLast) {
  ManualLogger m;
  const struct {
    const char* url;
    std::optional<std::int64_t> length;
    std::int64_t downloaded;
  } starts[] = {{"https://h/nan", 0, 0},   {"https://h/0.2", 10, 2}, {"https://h/none", {}, 5},
                {"https://h/0.9", 10, 9},  {"https://h/0", 10, 0},   {"https://h/inf", 0, 3},
                {"https://h/-0.5", 10, -5}};
  for (const auto& s : starts) {
    m.logger->downloadingArtifact(s.url, anArtifact());
    if (s.length) m.logger->downloadLength(s.url, *s.length, 0, false);
    m.logger->downloadProgress(s.url, s.downloaded);
  }
  EXPECT_EQ(
      urls(m.tick().downloads),
      (std::vector<std::string>{"https://h/inf", "https://h/0.9", "https://h/0.2", "https://h/none",
                                "https://h/0", "https://h/-0.5", "https://h/nan"}));
}

TEST(RefreshLogger, HandsTheEndedDownloadsInTheOrderOfTheirUrlsUtf16Units) {
  ManualLogger m;
  const std::vector<std::string> ending = {"https://h/b", "https://h/a", "https://h/\uFF01",
                                           "https://h/\U0001F600"};
  for (const std::string& url : ending) m.logger->downloadingArtifact(url, anArtifact());
  for (const std::string& url : ending) m.logger->downloadedArtifact(url, true);
  EXPECT_EQ(urls(m.tick().done),
            (std::vector<std::string>{"https://h/a", "https://h/b", "https://h/\U0001F600",
                                      "https://h/\uFF01"}));
}

TEST(RefreshLogger, RaisesBookkeepingErrorsOnTheReportingThread) {
  ManualLogger m;
  const std::string a = "https://repo.example/a.jar";
  const std::string meta = "https://repo.example/maven-metadata.xml";
  m.logger->downloadingArtifact(a, anArtifact());
  m.logger->downloadProgress(a, 7);
  m.logger->checkingUpdates(meta, 1000);

  EXPECT_THROW_MESSAGE(m.logger->downloadingArtifact(a, anArtifact()), core::AssertionError,
                       "assertion failed: Attempts to download " + a + " twice in parallel");
  EXPECT_THROW_MESSAGE(m.logger->checkingUpdates(a, 5), core::AssertionError,
                       "assertion failed: Attempts to download " + a + " twice in parallel");
  EXPECT_THROW_MESSAGE(m.logger->downloadProgress("https://h/none", 1), core::AssertionError,
                       "assertion failed: Incoherent state (https://h/none)");
  EXPECT_THROW_MESSAGE(m.logger->downloadLength("https://h/none", 1, 0, false),
                       core::AssertionError, "assertion failed: Incoherent state (https://h/none)");
  EXPECT_THROW_MESSAGE(m.logger->downloadProgress(meta, 1), std::runtime_error,
                       "Incoherent display state for " + meta);
  EXPECT_THROW_MESSAGE(m.logger->downloadedArtifact("https://h/none", true), core::AssertionError,
                       "assertion failed: https://h/none was not being downloaded");
  // The entries stayed as they were.
  EXPECT_EQ(m.tick().downloads,
            (std::vector<RefreshEntry>{{a, download(7)}, {meta, check(1000, {})}}));

  // An update-check result for a download fails, and the entry is gone.
  EXPECT_THROW_MESSAGE(m.logger->checkingUpdatesResult(a, 1000, 1000), std::runtime_error,
                       "Incoherent display state for " + a);
  EXPECT_EQ(m.tick().downloads, (std::vector<RefreshEntry>{{meta, check(1000, {})}}));
}

TEST(RefreshLogger, EventsBeforeTheFirstStartFailAndStopDoesNothing) {
  auto display = std::make_shared<RecordingDisplay>(1h);
  auto logger =
      std::make_shared<RefreshLogger>(std::make_shared<platform::StringOutputStream>(), display);
  logger->stop();
  EXPECT_TRUE(display->calls().empty());
  const std::string expected = "Uninitialized TermDisplay " + logger->toString();
  EXPECT_THAT(logger->toString(), ::testing::MatchesRegex("RefreshLogger@[0-9a-f]+"));
  EXPECT_THROW_MESSAGE(logger->checkInitialized(), std::runtime_error, expected);
  EXPECT_THROW_MESSAGE(logger->downloadingArtifact("https://h/a", anArtifact()), std::runtime_error,
                       expected);
  EXPECT_THROW_MESSAGE(logger->checkingUpdates("https://h/a", 1), std::runtime_error, expected);
  EXPECT_THROW_MESSAGE(logger->downloadProgress("https://h/a", 1), std::runtime_error, expected);
  EXPECT_THROW_MESSAGE(logger->downloadedArtifact("https://h/a", true), std::runtime_error,
                       expected);
  // The events the console ignores do not need a start.
  logger->foundLocally("https://h/a");
  logger->gettingLength("https://h/a");
  logger->pickedModuleVersion("org:name", "1.0");
  logger->removedCorruptFile("https://h/a", "bad checksum");
  logger->checkingArtifact("https://h/a", anArtifact());
}

TEST(RefreshLogger, DrawsTheLastTickBeforeTheDisplayStops) {
  ManualLogger m;
  const std::string url = "https://repo.example/a.jar";
  m.logger->downloadingArtifact(url, anArtifact());
  m.logger->downloadedArtifact(url, true);
  m.logger->stop();
  const std::vector<Call> calls = m.display->calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].what, "update");
  EXPECT_EQ(calls[2].done, (std::vector<RefreshEntry>{{url, download(0)}}));
  EXPECT_EQ(calls[3].what, "stop");
  EXPECT_TRUE(m.logger->updateRunnable()->stopped());
}

TEST(RefreshLogger, NestedStartsCloseAtTheOutermostStopAndALaterStartIsFresh) {
  ManualLogger m;  // started once
  m.logger->init(42);
  const auto first = m.logger->updateRunnable();
  m.logger->stop();
  EXPECT_EQ(m.display->count("stop"), 0);
  EXPECT_FALSE(first->stopped());
  m.logger->downloadingArtifact("https://h/left-open", anArtifact());
  m.logger->stop();
  EXPECT_EQ(m.display->count("stop"), 1);
  EXPECT_TRUE(first->stopped());
  EXPECT_EQ(m.display->count("sizeHint"), 0) << "a nested start passes no hint on";
  m.logger->stop();
  EXPECT_EQ(m.display->count("stop"), 1) << "an unpaired stop does nothing";

  // Events after the close still reach the closed run.
  m.logger->downloadedArtifact("https://h/left-open", true);
  EXPECT_EQ(m.display->calls().back().what, "removeEntry");

  m.logger->init(7);
  EXPECT_EQ(m.display->calls().back().what, "sizeHint");
  EXPECT_EQ(m.display->calls().back().url, "7");
  const auto second = m.logger->updateRunnable();
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->stopped());
  m.logger->downloadingArtifact("https://h/b", anArtifact());
  EXPECT_EQ(urls(m.tick().downloads), (std::vector<std::string>{"https://h/b"}));
  m.logger->downloadedArtifact("https://h/b", true);
  m.logger->stop();
  EXPECT_EQ(m.display->count("stop"), 2);
}

TEST(RefreshLogger, TicksOnItsOwnTimerThreadOneIntervalAfterTheStart) {
  auto display = std::make_shared<RecordingDisplay>(300ms);
  auto logger =
      std::make_shared<RefreshLogger>(std::make_shared<platform::StringOutputStream>(), display);
  const auto started = std::chrono::steady_clock::now();
  logger->init();
  logger->downloadingArtifact("https://h/a", anArtifact());
  ASSERT_TRUE(test_support::eventually([&] { return display->count("update") >= 2; }));
  const auto firstTick = std::chrono::steady_clock::now() - started;
  EXPECT_GE(firstTick, 300ms);
  const Call update = display->lastUpdate();
  EXPECT_THAT(update.thread, ::testing::MatchesRegex("darezeva-progress-bars-thread-[0-9]+"));
  logger->downloadedArtifact("https://h/a", true);
  logger->stop();
  const int updates = display->count("update");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(display->count("update"), updates) << "no tick after the stop";
}

TEST(RefreshLogger, ATickThatRaisesStopsTheRedrawsButNotTheLogger) {
  auto display = std::make_shared<RecordingDisplay>(5ms);
  display->onUpdate = [] { throw std::runtime_error("the terminal went away"); };
  auto logger =
      std::make_shared<RefreshLogger>(std::make_shared<platform::StringOutputStream>(), display);
  logger->init();
  logger->downloadingArtifact("https://h/a", anArtifact());
  ASSERT_TRUE(test_support::eventually([&] { return display->count("update") >= 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(display->count("update"), 1) << "redraws stopped";
  EXPECT_TRUE(logger->updateRunnable()->failed());

  // Events keep updating the state, and stop still stops the display.
  logger->downloadProgress("https://h/a", 10);
  logger->downloadedArtifact("https://h/a", true);
  logger->stop();
  EXPECT_EQ(display->count("update"), 1) << "no last tick after a failure";
  EXPECT_EQ(display->count("stop"), 1);

  // A new run redraws again.
  display->onUpdate = [] {};
  logger->init();
  logger->downloadingArtifact("https://h/b", anArtifact());
  ASSERT_TRUE(test_support::eventually([&] { return display->count("update") >= 2; }));
  logger->downloadedArtifact("https://h/b", true);
  logger->stop();
}

TEST(RefreshLogger, StopWaitsForARunningTickAndNeverOverlapsIt) {
  auto display = std::make_shared<RecordingDisplay>(2ms);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<bool> drawing{false};
  std::atomic<bool> overlapped{false};
  std::atomic<int> blocked{0};
  display->onUpdate = [&] {
    drawing = true;
    if (blocked.fetch_add(1) == 0) {
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
    }
    drawing = false;
  };
  display->onStop = [&] {
    if (drawing.load()) overlapped = true;
  };
  auto logger =
      std::make_shared<RefreshLogger>(std::make_shared<platform::StringOutputStream>(), display);
  logger->init();
  logger->downloadingArtifact("https://h/a", anArtifact());
  ASSERT_TRUE(test_support::eventually([&] { return blocked.load() >= 1; }));

  // The end arrives while the tick draws; stop outlasts its bounded wait for the timer.
  logger->downloadedArtifact("https://h/a", true);
  auto stopping = std::async(std::launch::async, [&] { logger->stop(); });
  EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(display->count("stop"), 0);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  stopping.get();
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(display->count("stop"), 1);
  // The last tick drew the end that arrived meanwhile.
  const std::vector<Call> calls = display->calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].what, "update");
  EXPECT_EQ(urls(calls[calls.size() - 2].done), (std::vector<std::string>{"https://h/a"}));
  EXPECT_EQ(calls.back().what, "stop");
}

TEST(RefreshLogger, ConcurrentRunsAndEventsKeepTheirBookkeeping) {
  auto sink = std::make_shared<platform::StringOutputStream>();
  auto logger = std::make_shared<RefreshLogger>(std::make_shared<ConsoleWriter>(sink),
                                                std::make_shared<FallbackRefreshDisplay>(false));
  constexpr int kThreads = 8;
  constexpr int kFiles = 40;
  test_support::runConcurrently(kThreads, [&](int index) {
    for (int i = 0; i < kFiles; ++i) {
      logger->init();
      const std::string url =
          "https://repo.example/" + std::to_string(index) + "/" + std::to_string(i) + ".jar";
      logger->downloadingArtifact(url, anArtifact());
      logger->downloadLength(url, 100, 0, false);
      for (int b = 10; b <= 100; b += 10) logger->downloadProgress(url, b);
      logger->downloadedArtifact(url, i % 5 != 0);
      logger->stop();
    }
  });
  const std::string text = sink->text();
  int downloading = 0;
  int downloaded = 0;
  int failed = 0;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(begin, end - begin);
    if (line.starts_with("Downloading "))
      ++downloading;
    else if (line.starts_with("Downloaded "))
      ++downloaded;
    else if (line.starts_with("Failed to download "))
      ++failed;
    else
      ADD_FAILURE() << "unexpected line " << line;
    begin = end + 1;
  }
  EXPECT_EQ(downloading, kThreads * kFiles);
  EXPECT_EQ(downloaded, kThreads * kFiles * 4 / 5);
  EXPECT_EQ(failed, kThreads * kFiles / 5);
}

TEST(RefreshLogger, UseAndTheTaskWrapperStartAndStopIt) {
  auto display = std::make_shared<RecordingDisplay>(1h);
  auto logger =
      std::make_shared<RefreshLogger>(std::make_shared<platform::StringOutputStream>(), display);
  logger->use([&] {
    logger->downloadingArtifact("https://h/a", anArtifact());
    logger->downloadedArtifact("https://h/a", true);
  });
  EXPECT_EQ(display->count("stop"), 1);
  EXPECT_THROW(logger->use([] { throw std::runtime_error("the block failed"); }),
               std::runtime_error);
  EXPECT_EQ(display->count("stop"), 2);
}

TEST(RefreshLogger, ChoosesItsDisplayFromTheAnsiDecision) {
  EXPECT_NE(dynamic_cast<FallbackRefreshDisplay*>(
                RefreshLogger::defaultDisplay({.fallbackMode = true}).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<FallbackRefreshDisplay*>(
                RefreshLogger::defaultDisplay({.fallbackMode = true, .quiet = true}).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<ProgressBarRefreshDisplay*>(RefreshLogger::defaultDisplay({}).get()),
            nullptr);
  EXPECT_NE(
      dynamic_cast<FileTypeRefreshDisplay*>(RefreshLogger::defaultDisplay({.quiet = true}).get()),
      nullptr);
  EXPECT_EQ(RefreshLogger::defaultFallbackMode(), !paths::Util::useAnsiOutput());
}

TEST(RefreshLogger, CreatedOnAStreamWritesPlainLinesWithoutAnsi) {
  if (!RefreshLogger::defaultFallbackMode()) GTEST_SKIP() << "standard error allows ANSI here";
  auto sink = std::make_shared<platform::StringOutputStream>();
  const std::shared_ptr<RefreshLogger> logger = RefreshLogger::create(sink);
  logger->init();
  logger->downloadingArtifact("https://repo.example/a.jar", anArtifact());
  logger->checkingUpdates("https://repo.example/m.xml", 1000);
  logger->checkingUpdatesResult("https://repo.example/m.xml", 1000, 1000);
  logger->downloadedArtifact("https://repo.example/a.jar", false);
  logger->stop();
  EXPECT_EQ(sink->text(),
            "Downloading https://repo.example/a.jar\n"
            "Checking https://repo.example/m.xml\n"
            "Checked https://repo.example/m.xml\n"
            "Failed to download https://repo.example/a.jar\n");
}

}  // namespace
}  // namespace darezeva::cache::loggers
