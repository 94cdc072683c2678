/*
 * Compares the bytes and texts of the progress display with exact expectations: some tests feed it
 * lists of ended and in-progress entries and check the erase and cursor sequences, others check
 * the status text of a single entry, and the rest cover the helpers for cells, timestamps and byte
 * counts. The fixture supplies the clock, the width and the two callbacks, so a test controls
 * elapsed time and cutting. One display lives through a test, so the bytes expected of an update
 * depend on what earlier updates left in progress.
 */
#include "darezeva/cache/loggers/progress_bar_refresh_display.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/byte_stream.h"
#include "platform/io_error.h"
#include "tests/darezeva/cache/loggers/entries.h"
#include "tests/support/manual_clock.h"

namespace darezeva::cache::loggers {
namespace {

using namespace testing;  // NOLINT: the entry and byte helpers of this folder
using ::testing::Test;

// A display over a clock and a width the test sets, counting its two actions.
class ProgressBarTest : public Test {
 protected:
  test_support::ManualClock clock{kStart};
  std::int32_t width = 40;
  int before = 0;
  int after = 0;
  // Declared after clock, because its initializer calls clock.function() and members are built in
  // declaration order. The width callback reads the field at each call, so a test can still change
  // width after construction.
  ProgressBarRefreshDisplay display{[this] { ++before; }, [this] { ++after; }, clock.function(),
                                    [this] { return width; }};
  platform::StringOutputStream out;

  // What one update writes.
  std::string update(const std::vector<RefreshEntry>& done,
                     const std::vector<RefreshEntry>& downloads, bool changed = true) {
    // A fresh sink per call limits the returned text to this update's bytes, while the display
    // carries its state from call to call.
    platform::StringOutputStream sink;
    display.update(sink, done, downloads, changed);
    return sink.text();
  }
};

// The two lines of an entry.
std::string entry(const std::string& url, const std::string& status) {
  return kClear + url + "\n" + kClear + "  " + status + "\n";
}

TEST_F(ProgressBarTest, WritesNothingWithoutAChange) {
  // Even with a download in progress, a false last argument suppresses the output, the flush and
  // the beforeOutput callback.
  display.update(out, {}, {{"https://h/a.jar", download(10)}}, false);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(out.flushCount(), 0);
  EXPECT_EQ(before, 0);
}

TEST_F(ProgressBarTest, AChangeWithoutEntriesOnlyReturnsToTheFirstColumn) {
  display.update(out, {}, {}, true);
  EXPECT_EQ(out.text(), kHome);
  EXPECT_EQ(out.flushCount(), 1);
}

TEST_F(ProgressBarTest, RedrawsTheBlockInPlaceAndErasesWhatIsLeftOver) {
  const RefreshInfo idle = download(0);
  // Each entry takes two lines, so three in progress leave the cursor six lines down; one up(2)
  // per entry brings it back to the top of the block, where the next update overdraws it.
  EXPECT_EQ(
      update({}, {{"https://h/a.jar", idle}, {"https://h/b.jar", idle}, {"https://h/c.jar", idle}}),
      entry("https://h/a.jar", "  0.0% [          ] 0B") +
          entry("https://h/b.jar", "  0.0% [          ] 0B") +
          entry("https://h/c.jar", "  0.0% [          ] 0B") + up(2) + up(2) + up(2) + kHome);
  EXPECT_EQ(before, 1);

  // One entry ended and one is still in progress: two left-over lines of one entry.
  EXPECT_EQ(update({{"https://h/d.jar", download(100, 100)}}, {{"https://h/a.jar", idle}}),
            entry("https://h/d.jar", "100.0% [##########] 100B") +
                entry("https://h/a.jar", "  0.0% [          ] 0B") + kClear + down(1) + kClear +
                down(1) + up(2) + up(2) + kHome);
  // In the update above the block shrank from six lines to four, so two lines are erased and the
  // first up(2) undoes them. The second up(2) is for a.jar alone: the cursor rests below the ended
  // d.jar, which later updates therefore leave in place.
  EXPECT_EQ(before, 1) << "beforeOutput runs once until the next stop";

  // The entry in progress ended too; nothing is in progress.
  EXPECT_EQ(update({{"https://h/a.jar", download(7, 7)}}, {}),
            entry("https://h/a.jar", "100.0% [##########] 7B") + kHome);
}

TEST_F(ProgressBarTest, LeavesEndedChecksumsAndListingsOutButDrawsThemInProgress) {
  const std::vector<RefreshEntry> done = {{"https://h/a.jar.sha256", download(64, 64)},
                                          {"https://h/a.jar.sha1", download(40, 40)},
                                          {"https://h/a.jar.md5", download(32, 32)},
                                          {"https://h/a/", download(3)}};
  // The same checksum URL is in both lists with different counts: the 50.0% line shows that the
  // entry drawn is the one in progress, not the ended one with 64 of 64 bytes.
  EXPECT_EQ(update(done, {{"https://h/a.jar.sha256", download(32, 64)}}),
            entry("https://h/a.jar.sha256", " 50.0% [#####     ] 32B") + up(2) + kHome);
}

TEST_F(ProgressBarTest, CutsTheUrlButNotTheStatusLineAndShowsItSafely) {
  width = 20;
  const std::string url = "https://user:pw@repo.example/\x1b[31mlong/path.jar";
  EXPECT_EQ(update({{url, download(1024, 2048)}}, {}),
            entry("https://user:****@r\u2026", " 50.0% [#####     ] 1.0 KiB") + kHome);
}

TEST_F(ProgressBarTest, StatusTextsOfDownloads) {
  struct Case {
    const char* name;
    RefreshInfo info;
    bool isDone;
    std::int64_t now;
    std::string text;
  };
  const std::int64_t later = kStart + 1000;
  // The rate counts only bytes received since the start: "resumed" gives (1500 - 500) bytes / 2 s
  // = 500B / s. It is left out when no time has passed or the clock is behind the start. Cells
  // round down while the percentage rounds to nearest, so 0.9996 shows 100.0% with nine cells, and
  // 0.45 fills four.
  const Case cases[] = {
      {"nothing received, no length", download(0), false, kStart, "  0.0% [          ] 0B"},
      {"received without a length", download(5000), false, later,
       "       [          ] 4.9 KiB (4.9 KiB / s)"},
      {"ended without a length", download(5000), true, kStart, "100.0% [##########] 4.9 KiB"},
      {"ended with its length", download(500, 1000), true, kStart, " 50.0% [#####     ] 500B"},
      {"example", download(1258290, 2796200), false, kStart + 3556,
       " 45.0% [####      ] 1.2 MiB (345.6 KiB / s)"},
      {"0.999", download(999, 1000), false, kStart, " 99.9% [######### ] 999B"},
      {"0.9996", download(9996, 10000), false, kStart, "100.0% [######### ] 9.8 KiB"},
      {"complete", download(1000, 1000), false, kStart, "100.0% [##########] 1000B"},
      {"watched half", download(500, 1000, true), false, kStart, " 50.0% [.....     ] 500B"},
      {"resumed", download(1500, 2000, false, true, 500), false, kStart + 2000,
       " 75.0% [#######   ] 1.5 KiB (500B / s)"},
      {"clock before the start", download(100, 1000), false, kStart - 5,
       " 10.0% [#         ] 100B"},
      // Fractions outside 0..1 keep their percentage; only the cells are bounded.
      {"more than announced", download(1500, 1000), false, kStart, "150.0% [##########] 1.5 KiB"},
      {"length zero", download(10, 0), false, kStart, "Infinity% [##########] 10B"},
      {"length zero, nothing", download(0, 0), false, kStart, "  NaN% [          ] 0B"},
      {"negative", download(-10, 100), false, kStart, "-10.0% [          ] -10B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The display takes the elapsed time from this clock, so it must be set before the text is
    // made.
    clock.set(c.now);
    EXPECT_EQ(display.display(c.info, c.isDone), c.text);
  }
}

TEST(FilledCells, BoundsTheCellsAndDrawsNoneForNotANumber) {
  const struct {
    double fraction;
    std::int32_t cells;
  } cases[] = {{0.0, 0},   {0.09, 0}, {0.1, 1},  {0.45, 4},   {0.999, 9}, {1.0, 10},
               {1.09, 10}, {5.0, 10}, {-0.5, 0}, {-1e300, 0}, {1e300, 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(filledCells(c.fraction, 10), c.cells) << c.fraction;
  }
  // Infinity and NaN are real inputs: a length of zero gives 10 / 0 or 0 / 0. Converting either to
  // an integer is undefined in C++, so they have to be handled before any cast.
  EXPECT_EQ(filledCells(std::numeric_limits<double>::infinity(), 10), 10);
  EXPECT_EQ(filledCells(-std::numeric_limits<double>::infinity(), 10), 0);
  EXPECT_EQ(filledCells(std::numeric_limits<double>::quiet_NaN(), 10), 0);
}

// Runs the test body in the UTC time zone, then restores the zone.
class UtcZone {
 public:
  UtcZone() {
    // The value is copied into a string because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* tz = ::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~UtcZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all; the destructor then removes the variable, since an empty TZ
  // is not the same as none.
  std::optional<std::string> saved_;
};

TEST_F(ProgressBarTest, StatusTextsOfUpdateChecks) {
  // Must outlive every display call below, as the texts are formatted in the zone of the process.
  const UtcZone utc;
  const std::int64_t t1 = 1'700'000'000'000;  // 2023-11-14 22:13:20
  const std::int64_t t2 = 1'700'000'061'000;  // 2023-11-14 22:14:21
  struct Case {
    RefreshInfo info;
    bool isDone;
    std::string text;
  };
  // While a check runs, only the local time matters, and without one the text is empty. Once done,
  // the two times are compared: remote later means updated, equal means no update, earlier gives
  // the warning.
  const Case cases[] = {
      {check(t1, std::nullopt), false, "Checking for updates since 2023-11-14 22:13:20"},
      {check(t1, t2), false, "Checking for updates since 2023-11-14 22:13:20"},
      {check(std::nullopt, t2), false, ""},
      {check(t1, t2, true), true, "Updated since 2023-11-14 22:13:20 (2023-11-14 22:14:21)"},
      {check(t1, t1, true), true, "No new update since 2023-11-14 22:13:20"},
      {check(t2, t1, true), true,
       "Warning: local copy newer than remote one (2023-11-14 22:14:21 > 2023-11-14 22:13:20)"},
      {check(t1, std::nullopt, true), true, "No modified time in response"},
      {check(std::nullopt, t2, true), true, "Last update: 2023-11-14 22:14:21"},
      {check(std::nullopt, std::nullopt, true), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info.toString());
    EXPECT_EQ(display.display(c.info, c.isDone), c.text);
  }
  // An empty text still gives a status line of two blanks.
  EXPECT_EQ(update({{"https://h/x/", check(std::nullopt, std::nullopt, true)},
                    {"https://h/m.xml", check(std::nullopt, std::nullopt, true)}},
                   {}),
            entry("https://h/m.xml", "") + kHome);
}

TEST(ProgressBarFormat, FormatsTimestampsInTheProcesssZone) {
  const UtcZone utc;
  EXPECT_EQ(ProgressBarRefreshDisplay::formatTimestamp(0), "1970-01-01 00:00:00");
  // Milliseconds are dropped, not rounded: 999 of them do not reach the next second.
  EXPECT_EQ(ProgressBarRefreshDisplay::formatTimestamp(1'700'000'000'999), "2023-11-14 22:13:20");
  // Times before the epoch round down too, so -1 ms falls in the last second of 1969; plain
  // integer division would give 0 and show 1970.
  EXPECT_EQ(ProgressBarRefreshDisplay::formatTimestamp(-1), "1969-12-31 23:59:59");
  EXPECT_EQ(ProgressBarRefreshDisplay::formatTimestamp(951'782'400'000), "2000-02-29 00:00:00");
  ::setenv("TZ", "Asia/Kolkata", 1);
  ::tzset();
  // The zone is read anew after tzset, with no offset kept from the UTC calls above; the UtcZone
  // destructor still restores the original TZ.
  EXPECT_EQ(ProgressBarRefreshDisplay::formatTimestamp(0), "1970-01-01 05:30:00");
}

TEST(ProgressBarFormat, CountsBytesInBinaryUnits) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1.0 KiB"},
      {1280, "1.3 KiB"},  // 1.25, rounded half up
      {1536, "1.5 KiB"},
      {5000, "4.9 KiB"},
      {1048575, "1024.0 KiB"},  // the exponent is taken before rounding
      {1048576, "1.0 MiB"},
      {123456789, "117.7 MiB"},
      {1073741824, "1.0 GiB"},
      {1099511627776, "1.0 TiB"},
      {std::numeric_limits<std::int64_t>::max(), "8.0 EiB"},
      {-1, "-1B"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808B"},
  };
  // Negative counts are printed as plain bytes whatever their size. The minimum has no positive
  // counterpart in 64 bits, so code that negates it first would overflow.
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressBarRefreshDisplay::byteCount(c.bytes), c.text) << c.bytes;
  }
}

TEST_F(ProgressBarTest, StopErasesTheBlockAndStartsAfresh) {
  // Stopping a display that never wrote still flushes, but erases nothing and does not run the
  // second callback.
  display.stop(out);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(out.flushCount(), 1);
  EXPECT_EQ(after, 0) << "nothing was written";

  (void)update({{"https://h/done.jar", download(1, 1)}},
               {{"https://h/a.jar", download(0)}, {"https://h/b.jar", download(0)}});
  platform::StringOutputStream stopped;
  display.stop(stopped);
  // Only the two entries in progress are erased, four lines in all, and the cursor returns to
  // their top; done.jar stays on screen above. No move to the first column is needed, since the
  // update ended with one.
  EXPECT_EQ(stopped.text(), kClear + down(1) + kClear + down(1) + kClear + down(1) + kClear +
                                down(1) + up(2) + up(2));
  EXPECT_EQ(after, 1);

  // After a stop the display behaves as a new one.
  EXPECT_EQ(update({}, {{"https://h/c.jar", download(0)}}),
            entry("https://h/c.jar", "  0.0% [          ] 0B") + up(2) + kHome);
  // The stop reset the once-only mark, so the next output ran beforeOutput a second time.
  EXPECT_EQ(before, 2);
  platform::StringOutputStream again;
  display.stop(again);
  EXPECT_EQ(again.text(), kClear + down(1) + kClear + down(1) + up(2));
  EXPECT_EQ(after, 2);
}

TEST_F(ProgressBarTest, PassesWriterFailuresOn) {
  // The error of the stream has to reach the caller of update rather than be swallowed by the
  // display.
  out.failWrites(true);
  EXPECT_THROW(display.update(out, {}, {{"https://h/a.jar", download(0)}}, true),
               platform::IoError);
}

}  // namespace
}  // namespace darezeva::cache::loggers
