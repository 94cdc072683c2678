/*
 * Draws two lines per entry: the URL, then the bar, size and rate, or the outcome of an update
 * check. update writes the ended entries first and the running ones below, then moves the cursor
 * back up over the running ones, so the ended entries stay on the screen while the rest is
 * overwritten. currentHeight_ records how many running entries lie below the cursor; the next
 * update and stop use it to erase leftovers. The cursor moves are relative, so other output
 * between redraws would upset them.
 */
#include "darezeva/cache/loggers/progress_bar_refresh_display.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "darezeva/cache/internal/console_dim.h"
#include "darezeva/cache/internal/terminal.h"
#include "platform/byte_stream.h"
#include "platform/decimal_text.h"

namespace darezeva::cache::loggers {
namespace {

using Ansi = internal::Terminal::Ansi;

constexpr std::int32_t kCells = 10;

// `text` right-aligned in at least `width` characters.
std::string leftPadded(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The times are compared in milliseconds but shown in whole seconds, so an update within one
// second can show the same time twice. A running check without a local time, or an ended one
// without either time, gives an empty text.
std::string checkUpdateStatus(const RefreshInfo::CheckUpdateInfo& info, bool isDone) {
  using D = ProgressBarRefreshDisplay;
  const std::optional<std::int64_t>& current = info.currentTimeOpt();
  const std::optional<std::int64_t>& remote = info.remoteTimeOpt();
  if (!isDone) {
    return current ? "Checking for updates since " + D::formatTimestamp(*current) : "";
  }
  if (current && remote) {
    if (*remote > *current) {
      return "Updated since " + D::formatTimestamp(*current) + " (" + D::formatTimestamp(*remote) +
             ")";
    }
    if (*remote == *current) return "No new update since " + D::formatTimestamp(*current);
    return "Warning: local copy newer than remote one (" + D::formatTimestamp(*current) + " > " +
           D::formatTimestamp(*remote) + ")";
  }
  if (current) return "No modified time in response";
  if (remote) return "Last update: " + D::formatTimestamp(*remote);
  return "";
}

}  // namespace

// Bounds are tested before the cast, because converting a double outside the integer's range is
// undefined. 10 cells at 0.37 give 3.7, cut to 3, so the last cell fills only at a fraction of 1.
std::int32_t filledCells(double fraction, std::int32_t cells) {
  if (std::isnan(fraction)) return 0;
  const double filled = std::trunc(static_cast<double>(cells) * fraction);
  if (filled <= 0) return 0;
  if (filled >= cells) return cells;
  return static_cast<std::int32_t>(filled);
}

ProgressBarRefreshDisplay::ProgressBarRefreshDisplay(std::function<void()> beforeOutput,
                                                     std::function<void()> afterOutput, Clock clock,
                                                     Width width)
    : beforeOutput_(std::move(beforeOutput)),
      afterOutput_(std::move(afterOutput)),
      clock_(std::move(clock)),
      width_(std::move(width)) {}

ProgressBarRefreshDisplay::ProgressBarRefreshDisplay(std::function<void()> beforeOutput,
                                                     std::function<void()> afterOutput)
    : ProgressBarRefreshDisplay(std::move(beforeOutput), std::move(afterOutput), currentTimeMillis,
                                internal::ConsoleDim::width) {}

void ProgressBarRefreshDisplay::newEntry(platform::OutputStream&, const std::string&,
                                         const RefreshInfo&) {}

std::chrono::milliseconds ProgressBarRefreshDisplay::refreshInterval() const {
  return std::chrono::milliseconds(20);
}

void ProgressBarRefreshDisplay::removeEntry(platform::OutputStream&, const std::string&,
                                            const RefreshInfo&) {}

void ProgressBarRefreshDisplay::sizeHint(std::int32_t) {}

void ProgressBarRefreshDisplay::stop(platform::OutputStream& out) {
  // Two passes, as a running entry takes two lines. The cursor starts on the first of them, where
  // update left it, and returns there.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int32_t i = 0; i < currentHeight_; ++i) {
      Ansi::clearLine(out, 2);
      Ansi::down(out, 1);
    }
  }
  for (std::int32_t i = 0; i < currentHeight_; ++i) Ansi::up(out, 2);
  out.flush();
  if (hasWrittenOutput_) {
    if (afterOutput_) afterOutput_();
    hasWrittenOutput_ = false;
  }
  currentHeight_ = 0;
}

void ProgressBarRefreshDisplay::update(platform::OutputStream& out,
                                       const std::vector<RefreshEntry>& done,
                                       const std::vector<RefreshEntry>& downloads, bool changed) {
  if (!changed) return;
  const std::int32_t width = width_();
  std::int32_t drawn = 0;
  const auto draw = [&](const RefreshEntry& entry, bool isDone) {
    // An update that draws no entry calls neither hook and leaves the flag unset.
    if (!hasWrittenOutput_) {
      if (beforeOutput_) beforeOutput_();
      hasWrittenOutput_ = true;
    }
    truncatedPrintln(out, displayedUrl(entry.first), width);
    Ansi::clearLine(out, 2);
    out.write("  " + display(entry.second, isDone) + "\n");
    ++drawn;
  };
  for (const RefreshEntry& entry : done) {
    // An ended checksum file or listing gets no lasting lines, although it was drawn while
    // running.
    if (!isChecksumOrListing(entry.first)) draw(entry, true);
  }
  for (const RefreshEntry& entry : downloads) draw(entry, false);

  // Two lines per entry left over from the previous block, then back up over them.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int32_t i = drawn; i < currentHeight_; ++i) {
      Ansi::clearLine(out, 2);
      Ansi::down(out, 1);
    }
  }
  // With 3 entries in the old block and now 1 ended and 1 running, drawn is 2: the one leftover
  // entry had its two lines erased and is climbed here, the running one by the next loop.
  for (std::int32_t i = drawn; i < currentHeight_; ++i) Ansi::up(out, 2);
  for (std::size_t i = 0; i < downloads.size(); ++i) Ansi::up(out, 2);
  Ansi::left(out, 10000);
  out.flush();
  // Ended entries are not counted: they now lie above the cursor and must not be erased later.
  currentHeight_ = static_cast<std::int32_t>(downloads.size());
}

std::string ProgressBarRefreshDisplay::display(const RefreshInfo& info, bool isDone) const {
  if (const RefreshInfo::DownloadInfo* download = info.download()) {
    return downloadStatus(*download, isDone);
  }
  return checkUpdateStatus(*info.checkUpdate(), isDone);
}

std::string ProgressBarRefreshDisplay::downloadStatus(const RefreshInfo::DownloadInfo& info,
                                                      bool isDone) const {
  std::optional<double> fraction = info.fraction();
  // Without a known fraction, an ended transfer counts as full and one that has received nothing
  // as empty; one in between gets a blank bar and no percentage.
  if (!fraction) {
    if (isDone) {
      fraction = 1.0;
    } else if (info.downloaded() == 0) {
      fraction = 0.0;
    }
  }
  std::string text;
  if (fraction) {
    const std::int32_t filled = filledCells(*fraction, kCells);
    // Five characters hold "100.0", so the bars line up: a fraction of 0.375 gives " 37.5% [###
    // ] ".
    text = leftPadded(platform::fixedHalfUp(100.0 * *fraction, 1), 5) + "% [";
    text.append(static_cast<std::size_t>(filled), info.watching() ? '.' : '#');
    text.append(static_cast<std::size_t>(kCells - filled), ' ');
    text += "] ";
  } else {
    // Seven blanks replace the number, the "%" and its blank, so the bracket keeps its column.
    text = "       [          ] ";
  }
  text += byteCount(info.downloaded());
  if (const std::optional<double> rate = info.rate(clock_())) {
    text += " (" + byteCount(static_cast<std::int64_t>(std::trunc(*rate))) + " / s)";
  }
  return text;
}

std::string ProgressBarRefreshDisplay::byteCount(std::int64_t bytes) {
  constexpr std::int64_t kUnit = 1024;
  if (bytes < kUnit) return std::to_string(bytes) + "B";
  const double amount = static_cast<double>(bytes);
  // Smaller counts returned above, so the exponent lies between 1 and 6 and the unit index between
  // 0 and 5. 1536 bytes give a ratio of about 1.06, exponent 1 and "1.5 KiB".
  const int exponent =
      std::min(6, static_cast<int>(std::log(amount) / std::log(static_cast<double>(kUnit))));
  const double scaled = amount / std::pow(static_cast<double>(kUnit), exponent);
  std::string text = platform::fixedHalfUp(scaled, 1);
  text += ' ';
  text += "KMGTPE"[exponent - 1];
  text += "iB";
  return text;
}

std::string ProgressBarRefreshDisplay::formatTimestamp(std::int64_t millis) {
  // Seconds rounded down, also before 1970.
  std::int64_t seconds = millis / 1000;
  // Integer division cuts toward zero: -1500 ms gives -1 with remainder -500, lowered here to -2.
  if (millis % 1000 < 0) --seconds;
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  // A time that cannot be converted to local time is shown as its plain millisecond count.
  if (::localtime_r(&time, &local) == nullptr) return std::to_string(millis);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

void ProgressBarRefreshDisplay::truncatedPrintln(platform::OutputStream& out, std::string_view text,
                                                 std::int32_t width) {
  // Erased first, or a shorter text would leave the end of the previous line standing.
  Ansi::clearLine(out, 2);
  out.write(truncated(text, width) + "\n");
}

}  // namespace darezeva::cache::loggers
