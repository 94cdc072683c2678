/*
 * Checks the one-line display that counts finished files by type and redraws itself in place. Each
 * `update` takes the files that have ended and those still running; the display remembers the
 * ended ones across calls, adds up the rates of the running ones and cuts the line to the console
 * width. A size hint turns the moving mark into a filling bar. `stop` writes a final line with the
 * time taken and clears what was remembered. The tests compare exact screen bytes, under a manual
 * clock and an adjustable width.
 */
#include "darezeva/cache/loggers/file_type_refresh_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_stream.h"
#include "tests/darezeva/cache/loggers/entries.h"
#include "tests/support/manual_clock.h"

namespace darezeva::cache::loggers {
namespace {

using namespace testing;  // NOLINT: the entry and byte helpers of this folder

// The display's callbacks refer to the clock, the width and the two counters, so those are
// declared before it. The width is asked for through a function, which lets a test change it after
// the display exists.
class FileTypeTest : public ::testing::Test {
 protected:
  test_support::ManualClock clock{kStart};
  std::int32_t width = 100;
  int before = 0;
  int after = 0;
  FileTypeRefreshDisplay display{true, [this] { ++before; }, [this] { ++after; }, clock.function(),
                                 [this] { return width; }};

  std::string update(const std::vector<RefreshEntry>& done,
                     const std::vector<RefreshEntry>& downloads = {}) {
    platform::StringOutputStream sink;
    display.update(sink, done, downloads, true);
    return sink.text();
  }
  std::string stop() {
    platform::StringOutputStream sink;
    display.stop(sink);
    return sink.text();
  }
};

// `count` ended downloads "https://repo.example/f<i>.<ext>", numbered from `from`.
std::vector<RefreshEntry> files(int count, const std::string& ext, int from = 0) {
  std::vector<RefreshEntry> out;
  // The numbering makes the URLs distinct, which matters because a repeated URL is counted once.
  // files(3, "pom", 12) gives f12 to f14.
  for (int i = from; i < from + count; ++i) {
    out.emplace_back("https://repo.example/f" + std::to_string(i) + "." + ext, download(1, 1));
  }
  return out;
}

std::vector<RefreshEntry> operator+(std::vector<RefreshEntry> a,
                                    const std::vector<RefreshEntry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The summary line drawn in place.
std::string summary(const std::string& line) { return kClear + line + "\n" + up(1) + kHome; }

TEST_F(FileTypeTest, DrawsNothingBeforeAFileHasEnded) {
  // A running download alone draws no line and does not trigger the `before` callback; only the
  // return to the first column is written.
  EXPECT_EQ(update({}, {{"https://repo.example/a.jar", download(10, 100)}}), kHome);
  EXPECT_EQ(before, 0);
  platform::StringOutputStream unchanged;
  // With the changed flag off, nothing is written or flushed.
  display.update(unchanged, {}, {}, false);
  EXPECT_EQ(unchanged.text(), "");
  EXPECT_EQ(unchanged.flushCount(), 0);
}

TEST_F(FileTypeTest, CountsTheFilesByTypeWithTheExpectedTotalAndTheRate) {
  display.sizeHint(30);
  clock.advance(1000);
  // The clock stands one second after the start. big.jar has 2048 bytes in that second, and c.jar
  // 1024 bytes in the half second since its own start, again 2048 B/s; together that is 4.0 KiB /
  // s. The running check adds nothing. 15 of the 30 expected files fill 5 of 10 cells.
  const std::vector<RefreshEntry> ongoing = {
      {"https://repo.example/big.jar", download(2048)},  // 2048 B/s
      {"https://repo.example/m.xml", check(1, std::nullopt)},
      {"https://repo.example/c.jar", download(1024, 4096, false, true, 0, kStart + 500)}};
  EXPECT_EQ(update(files(12, "jar") + files(3, "pom", 12), ongoing),
            summary(" [#####     ]   Downloaded 12 JAR files, 3 POM files / 30 (4.0 KiB / s)"));
  EXPECT_EQ(before, 1);

  // 7.6 seconds after the first drawing the final line is rounded to 8 s and stays.
  clock.advance(7600);
  // The final bar is full although only 15 of 30 files came, and total and rate are gone. The last
  // move down leaves the cursor below the line, so later output does not overwrite it.
  EXPECT_EQ(stop(), kClear + " [##########]   Downloaded 12 JAR files, 3 POM files in 8 s\n" +
                        up(1) + kHome + down(1));
  EXPECT_EQ(after, 1);
}

TEST_F(FileTypeTest, MovesTheMarkAcrossTheBarAndBackWithoutAHint) {
  // Four files move the mark one step. Steps 0 to 9 go right and steps 10 to 18 go back to cell 18
  // minus the step: 40 files are step 10, cell 8, and 72 files are step 18, cell 0. Step 19 starts
  // over at cell 0, so the mark rests at the left end from 72 to 79 files, and 80 files reach cell
  // 1.
  const struct {
    int files;
    int cell;
  } cases[] = {{1, 0},  {3, 0},  {4, 1},  {35, 8}, {36, 9}, {39, 9},
               {40, 8}, {43, 8}, {72, 0}, {79, 0}, {80, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    // Each case needs a new display because ended files add up. A width of 200 keeps the line from
    // being cut.
    FileTypeRefreshDisplay fresh(true, {}, {}, clock.function(), [] { return 200; });
    platform::StringOutputStream out;
    fresh.update(out, files(c.files, "jar"), {}, true);
    std::string cells(10, ' ');
    cells[static_cast<std::size_t>(c.cell)] = '#';
    EXPECT_EQ(out.text(),
              summary(" [" + cells + "]   Downloaded " + std::to_string(c.files) + " JAR files"));
  }
}

TEST_F(FileTypeTest, FillsTheBarTowardTheHint) {
  // Cells are rounded down: 1 of 3 files is 3.33 cells, drawn as 3. Once more files have ended
  // than the hint promised, the total is left out and the bar stays full. The rate is shown with a
  // hint even when nothing is running.
  const struct {
    int hint;
    int files;
    std::string line;
  } cases[] = {
      {30, 15, " [#####     ]   Downloaded 15 JAR files / 30 (0B / s)"},
      {30, 30, " [##########]   Downloaded 30 JAR files / 30 (0B / s)"},
      {30, 31, " [##########]   Downloaded 31 JAR files (0B / s)"},
      {3, 1, " [###       ]   Downloaded 1 JAR files / 3 (0B / s)"},
      // A hint of 0 expects nothing: the bar is full, and nothing divides by zero.
      {0, 1, " [##########]   Downloaded 1 JAR files (0B / s)"},
      {-4, 2, " [##########]   Downloaded 2 JAR files (0B / s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FileTypeRefreshDisplay fresh(true, {}, {}, clock.function(), [] { return 200; });
    fresh.sizeHint(c.hint);
    platform::StringOutputStream out;
    fresh.update(out, files(c.files, "jar"), {}, true);
    EXPECT_EQ(out.text(), summary(c.line));
  }
}

TEST_F(FileTypeTest, LeavesChecksumsAndListingsOutAndCountsEachUrlOnce) {
  width = 200;
  // The three checksums and the URL ending in a slash are left out, so five of the nine count,
  // which puts the mark on its second cell. In the last URL the only dot is in the host name, so
  // the type becomes "example/x".
  const std::vector<RefreshEntry> done = {
      {"https://repo.example/a.jar", download(1, 1)},
      {"https://repo.example/a.jar.sha1", download(1, 1)},
      {"https://repo.example/a.jar.sha256", download(1, 1)},
      {"https://repo.example/a.jar.md5", download(1, 1)},
      {"https://repo.example/a/", download(1, 1)},
      {"https://repo.example/a.module", download(1, 1)},
      {"https://repo.example/b.tar.gz", download(1, 1)},
      {"noextension", download(1, 1)},
      {"https://host.example/x", download(1, 1)},
  };
  EXPECT_EQ(update(done),
            summary(" [ #        ]   Downloaded 1 example/x files, 1 GZ files, 1 JAR files, "
                    "1 module files, 1 unknown files"));
  // The same URL ending again is still one file.
  EXPECT_EQ(update({{"https://repo.example/a.jar", download(2, 2)}}),
            summary(" [ #        ]   Downloaded 1 example/x files, 1 GZ files, 1 JAR files, "
                    "1 module files, 1 unknown files"));
}

TEST_F(FileTypeTest, CutsTheLineToTheWidth) {
  // The bar and its spacing take 16 columns, which leaves three letters and the ellipsis. The
  // ellipsis counts as one column although it is several bytes long.
  width = 20;
  EXPECT_EQ(update(files(2, "jar")), summary(" [#         ]   Dow\u2026"));
}

TEST_F(FileTypeTest, StopWithNothingDrawnOnlyReturnsToTheFirstColumn) {
  platform::StringOutputStream out;
  display.stop(out);
  EXPECT_EQ(out.text(), kHome);
  EXPECT_EQ(out.flushCount(), 2);
  // The `after` callback is paired with `before`: nothing was drawn, so neither runs.
  EXPECT_EQ(after, 0);
}

TEST_F(FileTypeTest, StartsAfreshAfterStop) {
  display.sizeHint(5);
  (void)update(files(2, "jar"));
  // 400 ms is rounded to the nearest second, which gives 0 s.
  clock.advance(400);
  EXPECT_EQ(stop(),
            kClear + " [##########]   Downloaded 2 JAR files in 0 s\n" + up(1) + kHome + down(1));
  // The hint of 5 and the two JAR files are forgotten: the bar is back to the moving mark and only
  // the new file counts. `before` runs a second time for the new drawing.
  EXPECT_EQ(update(files(1, "pom")), summary(" [#         ]   Downloaded 1 POM files"));
  EXPECT_EQ(before, 2);
}

TEST(FileTypeNames, TakesTheTextAfterTheLastDot) {
  // Only the last dot counts, so the one in the version number is passed over. A URL without a dot
  // is "unknown", while one that ends in a dot has an empty type.
  EXPECT_EQ(FileTypeRefreshDisplay::extension("https://h/a/b-1.0.jar"), "jar");
  EXPECT_EQ(FileTypeRefreshDisplay::extension("https://h/a/b"), "unknown");
  EXPECT_EQ(FileTypeRefreshDisplay::extension("https://repo.example/b"), "example/b");
  EXPECT_EQ(FileTypeRefreshDisplay::extension("a."), "");
  EXPECT_TRUE(FileTypeRefreshDisplay::excluded("https://h/a.jar.md5"));
  EXPECT_FALSE(FileTypeRefreshDisplay::excluded("https://h/a.jar"));
}

}  // namespace
}  // namespace darezeva::cache::loggers
