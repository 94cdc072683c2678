/*
 * Keeps a tally of ended files and redraws it as a single line. update merges its entries into
 * done_ and ongoing_; refresh then has summary build the text, writes it and puts the cursor back
 * on that line for the next redraw to overwrite. currentHeight_ carries the height from one redraw
 * to the next. stop draws a last version the same way, steps past it or erases it, and clears the
 * state for another run. The cursor moves are relative, so other output between redraws would
 * upset them.
 */
#include "darezeva/cache/loggers/file_type_refresh_display.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "darezeva/cache/internal/console_dim.h"
#include "darezeva/cache/internal/terminal.h"
#include "platform/byte_stream.h"
#include "platform/unicode.h"
#include "platform/url.h"
#include "platform/utf16.h"

namespace darezeva::cache::loggers {
namespace {

using Ansi = internal::Terminal::Ansi;

// An extension as the summary writes it: upper-cased when shorter than four characters.
std::string shownExtension(std::string_view extension) {
  // Length is counted in UTF-16 units: "jar" has three and becomes "JAR", "json" has four and
  // stays as it is.
  std::u16string units = platform::toUtf16(extension);
  if (units.size() < 4) {
    for (char16_t& unit : units) unit = platform::toUpperUnit(unit);
  }
  return platform::toUtf8(units);
}

}  // namespace

FileTypeRefreshDisplay::FileTypeRefreshDisplay(bool keepOnScreen,
                                               std::function<void()> beforeOutput,
                                               std::function<void()> afterOutput, Clock clock,
                                               Width width)
    : keepOnScreen_(keepOnScreen),
      beforeOutput_(std::move(beforeOutput)),
      afterOutput_(std::move(afterOutput)),
      clock_(std::move(clock)),
      width_(std::move(width)) {}

FileTypeRefreshDisplay::FileTypeRefreshDisplay(bool keepOnScreen,
                                               std::function<void()> beforeOutput,
                                               std::function<void()> afterOutput)
    : FileTypeRefreshDisplay(keepOnScreen, std::move(beforeOutput), std::move(afterOutput),
                             currentTimeMillis, internal::ConsoleDim::width) {}

void FileTypeRefreshDisplay::newEntry(platform::OutputStream&, const std::string&,
                                      const RefreshInfo&) {}

std::chrono::milliseconds FileTypeRefreshDisplay::refreshInterval() const {
  return std::chrono::milliseconds(20);
}

void FileTypeRefreshDisplay::removeEntry(platform::OutputStream&, const std::string&,
                                         const RefreshInfo&) {}

// Nothing is drawn here; the count takes effect at the next update that reports a change.
void FileTypeRefreshDisplay::sizeHint(std::int32_t count) { sizeHintOpt_ = count; }

void FileTypeRefreshDisplay::update(platform::OutputStream& out,
                                    const std::vector<RefreshEntry>& done,
                                    const std::vector<RefreshEntry>& downloads, bool changed) {
  if (!changed) return;
  // Ended entries pile up until stop, so the counts cover the whole run. The URL is the key: one
  // reported twice counts once.
  for (const auto& [url, info] : done) done_.insert_or_assign(url, info);
  std::erase_if(ongoing_, [&](const auto& entry) { return done_.contains(entry.first); });
  for (const auto& [url, info] : downloads) ongoing_.insert_or_assign(url, info);
  refresh(out, false);
}

void FileTypeRefreshDisplay::stop(platform::OutputStream& out) {
  // Dropped before the last drawing, so that summary writes no expected total.
  sizeHintOpt_.reset();
  refresh(out, true);
  if (keepOnScreen_) {
    // refresh left the cursor on the summary; without this move later output would overwrite it.
    Ansi::down(out, currentHeight_);
  } else {
    // The summary is erased: the cursor stands on it already.
    for (std::int32_t i = 0; i < currentHeight_; ++i) {
      Ansi::clearLine(out, 2);
      Ansi::down(out, 1);
    }
    Ansi::up(out, currentHeight_);
  }
  out.flush();
  // Set only when a summary was drawn, so a run that showed nothing does not call afterOutput_.
  if (firstDrawTimeOpt_) {
    if (afterOutput_) afterOutput_();
    firstDrawTimeOpt_.reset();
  }
  done_.clear();
  ongoing_.clear();
  currentHeight_ = 0;
  sizeHintOpt_.reset();
}

void FileTypeRefreshDisplay::refresh(platform::OutputStream& out, bool final) {
  const std::int32_t width = width_();
  std::int32_t drawn = 0;
  std::string line = summary(final);
  if (!line.empty()) {
    if (!firstDrawTimeOpt_) {
      if (beforeOutput_) beforeOutput_();
      firstDrawTimeOpt_ = clock_();
    }
    if (final) {
      // The elapsed time needs the first drawing's time, set just above on a first draw.
      const std::int64_t elapsed = clock_() - *firstDrawTimeOpt_;
      // Rounded to the nearest second: 2499 ms gives 2, 2500 ms gives 3.
      line += " in " + std::to_string((elapsed + 500) / 1000) + " s";
    }
    truncatedPrintln(out, line, width);
    drawn = 1;
  }
  if (drawn < currentHeight_) {
    for (std::int32_t i = drawn; i < currentHeight_; ++i) {
      Ansi::clearLine(out, 2);
      Ansi::down(out, 1);
    }
    Ansi::up(out, currentHeight_ - drawn);
  }
  // The printed line ended with a line feed, so the cursor goes back up and to the first column,
  // where the next redraw starts.
  Ansi::up(out, drawn);
  Ansi::left(out, 10000);
  out.flush();
  currentHeight_ = drawn;
}

std::string FileTypeRefreshDisplay::summary(bool final) const {
  std::map<std::string, std::int32_t> counts;
  for (const auto& [url, info] : done_) {
    if (!excluded(url)) ++counts[extension(platform::maskedUrl(url))];
  }
  if (counts.empty()) return "";
  // Decreasing counts; equal counts in the order of their extensions.
  std::vector<std::pair<std::string, std::int32_t>> groups(counts.begin(), counts.end());
  // The map yields the extensions in order and a stable sort keeps that order on ties: jar 3, pom
  // 5, xml 3 becomes pom, jar, xml.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::int64_t total = 0;
  std::string text = "Downloaded ";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(groups[i].second) + " " + displayedUrl(shownExtension(groups[i].first)) +
            " files";
    total += groups[i].second;
  }
  // A hint that the count has already passed is left out.
  if (sizeHintOpt_ && *sizeHintOpt_ >= total) text += " / " + std::to_string(*sizeHintOpt_);

  std::int64_t filled = 0;
  std::int64_t mark = -1;
  if (final) {
    filled = 10;
  } else if (sizeHintOpt_) {
    // A hint of 0 or below expects nothing more: the bar is full.
    const std::int64_t hint = *sizeHintOpt_;
    // With 7 files of 20 expected, 70 / 20 fills 3 cells; min holds the bar at 10 when more files
    // arrive than expected.
    filled = hint <= 0 ? 10 : 10 * std::min(total, hint) / hint;
  } else {
    // The mark moves by one cell for every four files, across the bar and back.
    const std::int64_t r = (total / 4) % 19;
    // r runs from 0 to 18 and turns back after 9: 36 files give cell 9, 40 give r 10 and cell 8,
    // 72 give r 18 and cell 0.
    mark = r < 10 ? r : 18 - r;
  }
  std::string bar = " [";
  for (std::int64_t cell = 0; cell < 10; ++cell) {
    bar += (mark >= 0 ? cell == mark : cell < filled) ? '#' : ' ';
  }
  bar += "] ";

  std::string tail;
  if (!final && sizeHintOpt_) {
    double rates = 0;
    for (const auto& [url, info] : ongoing_) {
      if (const RefreshInfo::DownloadInfo* download = info.download()) {
        rates += download->rate(clock_()).value_or(0.0);
      }
    }
    tail = " (" +
           ProgressBarRefreshDisplay::byteCount(static_cast<std::int64_t>(std::trunc(rates))) +
           " / s)";
  }
  return bar + "  " + text + tail;
}

bool FileTypeRefreshDisplay::excluded(std::string_view url) { return isChecksumOrListing(url); }

std::string FileTypeRefreshDisplay::extension(std::string_view url) {
  const std::size_t dot = url.rfind('.');
  if (dot == std::string_view::npos) return "unknown";
  return std::string(url.substr(dot + 1));
}

void FileTypeRefreshDisplay::truncatedPrintln(platform::OutputStream& out, std::string_view text,
                                              std::int32_t width) {
  ProgressBarRefreshDisplay::truncatedPrintln(out, text, width);
}

}  // namespace darezeva::cache::loggers
