/*
 * Checks the plain-text progress display, which writes a line when an entry begins or ends and,
 * after more than five seconds without output, a block of the downloads still running. Time comes
 * from a manual clock that moves only when a test sets it, so the five-second limit can be tried
 * to the millisecond. Entries go in through `newEntry`, pass through repeated `update` calls and
 * leave through `removeEntry`; each test compares the exact text that reaches a string stream. The
 * last test drives one display from eight threads.
 */
#include "darezeva/cache/loggers/fallback_refresh_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_stream.h"
#include "tests/darezeva/cache/loggers/entries.h"
#include "tests/support/concurrency.h"
#include "tests/support/manual_clock.h"

namespace darezeva::cache::loggers {
namespace {

using testing::check;
using testing::download;
using testing::kStart;

// The clock is declared before the display because the display is built with its function. The
// first argument of the display is the quiet flag, off here.
class FallbackTest : public ::testing::Test {
 protected:
  test_support::ManualClock clock{kStart};
  FallbackRefreshDisplay display{false, clock.function()};
  platform::StringOutputStream out;

  // What one update at the current time writes.
  std::string update(const std::vector<RefreshEntry>& downloads) {
    // A fresh stream for each call keeps the result to what this update wrote, apart from earlier
    // lines.
    platform::StringOutputStream sink;
    display.update(sink, {}, downloads, true);
    return sink.text();
  }
};

TEST_F(FallbackTest, WritesOneLineWhenAnEntryBeginsAndOneWhenItEnds) {
  struct Case {
    const char* name;
    bool begins;
    RefreshInfo info;
    std::string line;
  };
  const std::string url = "https://repo.example/a.jar";
  // The success flag picks between the ended and the failed wording, and `watching` only puts a
  // prefix in front. The failed download stopped at 3 of 10 bytes, but its line names no sizes.
  const Case cases[] = {
      {"download begins", true, download(0), "Downloading " + url + "\n"},
      {"check begins", true, check(1000, std::nullopt), "Checking " + url + "\n"},
      {"download ends", false, download(10, 10), "Downloaded " + url + "\n"},
      {"download fails", false, download(3, 10, false, false), "Failed to download " + url + "\n"},
      {"watched download ends", false, download(10, 10, true),
       "(watching) Downloaded " + url + "\n"},
      {"watched download fails", false, download(10, 10, true, false),
       "(watching) Failed to download " + url + "\n"},
      {"check ends", false, check(1000, 1000, true), "Checked " + url + "\n"},
      {"check finds an update", false, check(1000, 2000, true, false),
       "Failed to check " + url + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::StringOutputStream sink;
    if (c.begins) {
      display.newEntry(sink, url, c.info);
    } else {
      display.removeEntry(sink, url, c.info);
    }
    EXPECT_EQ(sink.text(), c.line);
    // Each line is flushed by itself, so it shows up at once even if nothing follows for a while.
    EXPECT_EQ(sink.flushCount(), 1);
  }
}

TEST_F(FallbackTest, ShowsUrlsWithoutPasswordsOrControlCharacters) {
  // The escape byte would let a URL clear the reader's screen. It comes out as %1B, which leaves
  // "[2J" as harmless text, and the password becomes four stars while the user name stays.
  display.newEntry(out, "https://u:pw@h/a\x1b[2J.jar", download(0));
  EXPECT_EQ(out.text(), "Downloading https://u:****@h/a%1B[2J.jar\n");
}

TEST_F(FallbackTest, ListsTheDownloadsStillInProgressAfterFiveQuietSeconds) {
  const std::string a = "https://repo.example/a.jar";
  const std::string b = "https://repo.example/b.jar";
  display.newEntry(out, a, download(0));
  const std::int64_t began = clock.now();

  EXPECT_EQ(update({{a, download(0)}}), "") << "the first redraw only notes the entry";
  // The wait must be exceeded, not just reached: 5000 ms writes nothing and 5001 ms does.
  clock.set(began + 5000);
  EXPECT_EQ(update({{a, download(1234, 2727)}}), "") << "five seconds are not more than five";

  // b began after the last redraw: it is not listed yet.
  clock.set(began + 5001);
  // 1234 / 2727 is 0.45251, shown as 45.25 %. This redraw is the first to see b, which makes b
  // eligible for the next block.
  EXPECT_EQ(update({{a, download(1234, 2727)}, {b, download(0)}}),
            "Still downloading:\n" + a + " (45.25 %, 1234 / 2727)\n\n");

  // The block counts as this display's last line.
  clock.set(began + 10001);
  // The last block was written at 5001, so 10001 is exactly 5000 ms later and still too early;
  // 10002 is the first moment that counts.
  EXPECT_EQ(update({{a, download(1234, 2727)}, {b, download(0)}}), "");
  clock.set(began + 10002);
  // Nothing is known about b but its start, so its description is empty and only the separating
  // space follows the URL.
  EXPECT_EQ(update({{b, download(0)}, {a, download(2727, 2727)}}),
            "Still downloading:\n" + b + " \n" + a + " (100.00 %, 2727 / 2727)\n\n");

  // Any line of the display restarts the wait.
  clock.set(began + 20000);
  // Without this line a block would be due from 15003 on. The ended line at 20000 moves that to
  // 25001.
  display.removeEntry(out, a, download(2727, 2727));
  clock.set(began + 25000);
  EXPECT_EQ(update({{b, download(5)}}), "");
  clock.set(began + 25001);
  EXPECT_EQ(update({{b, download(5)}}), "Still downloading:\n" + b + " (5)\n\n");
}

TEST_F(FallbackTest, WritesNothingBeforeAnEntryBeganOrAfterStop) {
  const std::string a = "https://repo.example/a.jar";
  for (int i = 0; i < 3; ++i) {
    // With no entry begun there is no earlier line to measure the wait from, so even 100 seconds
    // between updates bring no block.
    EXPECT_EQ(update({{a, download(0)}}), "");
    clock.advance(100'000);
  }
  display.newEntry(out, a, download(0));
  display.stop(out);
  EXPECT_EQ(out.flushCount(), 1) << "stop writes and flushes nothing";
  for (int i = 0; i < 3; ++i) {
    // Stopping puts the display back into that first state, although a was begun and is still
    // passed in.
    EXPECT_EQ(update({{a, download(0)}}), "");
    clock.advance(100'000);
  }
}

TEST_F(FallbackTest, QuietDisplaysOnlyWriteTheBlock) {
  FallbackRefreshDisplay quiet(true, clock.function());
  const std::string a = "https://repo.example/a.jar";
  // The quiet display writes no line here but still notes that an entry began; otherwise the block
  // below would never come.
  quiet.newEntry(out, a, download(0));
  quiet.removeEntry(out, "https://repo.example/b.jar", download(1, 1));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(out.flushCount(), 0);
  quiet.update(out, {}, {{a, download(0)}}, true);
  clock.advance(5001);
  quiet.update(out, {}, {{a, download(0)}}, true);
  EXPECT_EQ(out.text(), "Still downloading:\n" + a + " \n\n");
}

TEST(FallbackDescribe, DescribesEachKindOfEntry) {
  // A check reads the same whether or not it has finished. A download of unknown length shows its
  // byte count, or nothing at 0 bytes. A length of 0 is divided as floating point, which gives
  // Infinity or NaN instead of a crash.
  const struct {
    RefreshInfo info;
    const char* text;
  } cases[] = {
      {check(1000, 2000, true), "Checking for updates"},
      {check(std::nullopt, std::nullopt), "Checking for updates"},
      {download(0), ""},
      {download(1234), "(1234)"},
      {download(1234, 2727), "(45.25 %, 1234 / 2727)"},
      {download(0, 2727), "(0.00 %, 0 / 2727)"},
      {download(1, 3), "(33.33 %, 1 / 3)"},
      {download(2, 3), "(66.67 %, 2 / 3)"},
      {download(5, 0), "(Infinity %, 5 / 0)"},
      {download(0, 0), "(NaN %, 0 / 0)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FallbackRefreshDisplay::describe(c.info), c.text) << c.info;
  }
}

TEST_F(FallbackTest, WritesEachLineWholeWhenThreadsReportAtOnce) {
  platform::StringOutputStream shared;
  test_support::runConcurrently(8, [&](int index) {
    for (int i = 0; i < 50; ++i) {
      const std::string url =
          "https://repo.example/" + std::to_string(index) + "/" + std::to_string(i) + ".jar";
      display.newEntry(shared, url, download(0));
      display.removeEntry(shared, url, download(1, 1));
      // The clock stands still, so these updates write nothing. They are here to run against the
      // other threads' lines; a block would fail the checks below, as its heading matches neither
      // form.
      if (index == 0) display.update(shared, {}, {{url, download(0)}}, true);
    }
  });
  // Every line is one of the two forms, whole.
  std::size_t lines = 0;
  std::size_t begin = 0;
  const std::string text = shared.text();
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(begin, end - begin);
    EXPECT_TRUE(line.starts_with("Downloading https://") || line.starts_with("Downloaded https://"))
        << line;
    // The start and end checks catch lines torn apart or mixed by two threads.
    EXPECT_TRUE(line.ends_with(".jar")) << line;
    ++lines;
    begin = end + 1;
  }
  // Eight threads write 50 begin lines and 50 end lines each, 800 in all, so a lost line or a
  // stray empty one is noticed too.
  EXPECT_EQ(lines, 8u * 50u * 2u);
}

}  // namespace
}  // namespace darezeva::cache::loggers
