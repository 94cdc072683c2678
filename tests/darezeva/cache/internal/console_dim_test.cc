/*
 * Checks that ConsoleDim measures the terminal on the first query, keeps the result, and measures
 * again after a window-size change. The harness supplies the measurement and the handler
 * installation, counts both, and plays the signal through resize(). A query installs the handler
 * before it measures, so resize() needs an earlier query whose installation succeeded.
 */
#include "darezeva/cache/internal/console_dim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "platform/io_error.h"
#include "tests/support/concurrency.h"

namespace darezeva::cache::internal {
namespace {

using platform::TerminalSize;

// A ConsoleDim over a counted measurement and a handler installation that keeps the
// callback, so that the test plays the window-size signal.
struct Harness {
  std::atomic<int> measurements{0};
  std::atomic<int> installs{0};
  // The counter is raised before this runs, so the first measurement gives 100 + 1 = 101 columns,
  // the second 102: the width tells which measurement a query saw.
  std::function<TerminalSize()> answer = [this] { return TerminalSize{100 + measurements, 40}; };
  std::function<void()> install = [] {};
  std::mutex mutex;
  std::function<void()> onResize;
  ConsoleDim dims{[this] {
                    ++measurements;
                    return answer();
                  },
                  [this](std::function<void()> callback) {
                    ++installs;
                    // May throw; then the attempt is counted but onResize stays empty.
                    install();
                    std::lock_guard lock(mutex);
                    onResize = std::move(callback);
                  }};

  // Copies the callback under the lock and calls it after release, so the mutex is not held while
  // ConsoleDim's code runs.
  void resize() {
    std::function<void()> callback;
    {
      std::lock_guard lock(mutex);
      callback = onResize;
    }
    ASSERT_TRUE(callback) << "no handler installed";
    callback();
  }
};

TEST(ConsoleDim, MeasuresOnceUntilTheWindowChangesSize) {
  Harness h;
  EXPECT_EQ(h.measurements, 0) << "nothing is measured before the first query";
  EXPECT_EQ(h.dims.dims(), (TerminalSize{101, 40}));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(h.dims.columns(), 101);
  EXPECT_EQ(h.measurements, 1);
  EXPECT_EQ(h.installs, 1);

  // Two signals before the next query cost one measurement.
  h.resize();
  h.resize();
  EXPECT_EQ(h.measurements, 1) << "the callback does not measure";
  EXPECT_EQ(h.dims.columns(), 102);
  EXPECT_EQ(h.dims.columns(), 102);
  EXPECT_EQ(h.measurements, 2);
  EXPECT_EQ(h.installs, 1);
}

TEST(ConsoleDim, StoresWhateverTheMeasurementYields) {
  // Zero, negative and extreme sizes must be stored like ordinary ones; a cache that took such a
  // value for "not measured yet" would measure twice.
  for (const TerminalSize size : {TerminalSize{80, 25}, TerminalSize{0, 0}, TerminalSize{-1, 7},
                                  TerminalSize{2147483647, -2147483647 - 1}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.lines));
    Harness h;
    h.answer = [size] { return size; };
    EXPECT_EQ(h.dims.dims(), size);
    EXPECT_EQ(h.dims.dims(), size);
    EXPECT_EQ(h.measurements, 1);
  }
}

TEST(ConsoleDim, IgnoresAHandlerTheSystemRefuses) {
  Harness h;
  // EINVAL stands for a system without the signal: the query goes on without a handler, and
  // nothing clears the stored size, so the changed answer below stays unseen.
  h.install = [] { throw platform::IoError("no such signal", EINVAL); };
  EXPECT_EQ(h.dims.columns(), 101);
  h.answer = [] { return TerminalSize{1, 1}; };
  EXPECT_EQ(h.dims.columns(), 101);
  EXPECT_EQ(h.installs, 1);
}

TEST(ConsoleDim, RaisesOtherInstallationFailuresAndTriesAgain) {
  Harness h;
  h.install = [] { throw platform::IoError("cannot handle window-size changes", EMFILE); };
  EXPECT_THROW((void)h.dims.columns(), platform::IoError);
  EXPECT_THROW((void)h.dims.columns(), platform::IoError);
  EXPECT_EQ(h.installs, 2);
  // The installation comes first, so its failure stops the query before it measures.
  EXPECT_EQ(h.measurements, 0);
  h.install = [] {};
  EXPECT_EQ(h.dims.columns(), 101);
  EXPECT_EQ(h.installs, 3);
}

TEST(ConsoleDim, StoresNothingWhenTheMeasurementRaises) {
  Harness h;
  h.answer = []() -> TerminalSize { throw std::runtime_error("Error getting terminal size: x"); };
  EXPECT_THROW((void)h.dims.columns(), std::runtime_error);
  EXPECT_THROW((void)h.dims.columns(), std::runtime_error);
  // Both failed queries measured: a failure is not stored, while the installation is not repeated.
  EXPECT_EQ(h.measurements, 2);
  EXPECT_EQ(h.installs, 1) << "the handler was installed by the first query";
}

TEST(ConsoleDim, ConcurrentQueriesShareOneMeasurementAndSeeEveryClearing) {
  Harness h;
  std::atomic<bool> resizing{true};
  test_support::runConcurrently(9, [&](int index) {
    // Index 0 plays the signals while the other eight query. Its own query comes first so that a
    // handler is in place for resize().
    if (index == 0) {
      (void)h.dims.columns();
      for (int i = 0; i < 200; ++i) h.resize();
      resizing = false;
      return;
    }
    int last = 0;
    while (resizing) {
      const int columns = h.dims.columns();
      // Measurements count up from 101: a query never sees an older value than before.
      EXPECT_GE(columns, last);
      // The counter rises before a size is returned, so no query can be ahead of it.
      EXPECT_LE(columns, 100 + h.measurements.load());
      last = columns;
    }
  });
  // One first measurement and at most one for each of the 200 clearings.
  EXPECT_LE(h.measurements.load(), 201);
  // After the last clearing a query measures once more, then no more.
  const int before = h.measurements;
  (void)h.dims.columns();
  (void)h.dims.columns();
  // Zero if another thread had already measured after the last clearing.
  EXPECT_LE(h.measurements - before, 1);
}

}  // namespace
}  // namespace darezeva::cache::internal
