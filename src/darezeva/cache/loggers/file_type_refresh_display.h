// The quiet display of the console logger: one summary line, redrawn in place, that
// counts the downloaded files by type ("Downloaded 12 JAR files, 3 POM files"), with a bar,
// the expected total when one is known and the transfer rate; at stop it is drawn one last
// time with the elapsed time and left on the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "darezeva/cache/loggers/progress_bar_refresh_display.h"

namespace darezeva::cache::loggers {

class FileTypeRefreshDisplay final : public RefreshDisplay {
 public:
  using Width = ProgressBarRefreshDisplay::Width;

  // With `keepOnScreen` the final summary stays on the screen at stop (the only form the
  // logger builds). `beforeOutput` runs when the summary is first drawn after
  // construction or after stop, `afterOutput` at a stop when one was drawn. Times come
  // from `clock`, the line is cut to `width`.
  FileTypeRefreshDisplay(bool keepOnScreen, std::function<void()> beforeOutput,
                         std::function<void()> afterOutput, Clock clock, Width width);
  // The same with the system clock and the terminal width (ConsoleDim::width).
  FileTypeRefreshDisplay(bool keepOnScreen, std::function<void()> beforeOutput,
                         std::function<void()> afterOutput);

  // Does nothing.
  void newEntry(platform::OutputStream& out, const std::string& url,
                const RefreshInfo& info) override;
  // 20 milliseconds.
  [[nodiscard]] std::chrono::milliseconds refreshInterval() const override;
  // Does nothing.
  void removeEntry(platform::OutputStream& out, const std::string& url,
                   const RefreshInfo& info) override;
  // The number of files to expect, until the next stop.
  void sizeHint(std::int32_t count) override;
  // Draws the final summary (full bar, elapsed seconds, no expected total), moves the
  // cursor below it, flushes, and starts afresh.
  void stop(platform::OutputStream& out) override;
  // With a change: takes in the ended and the ongoing entries and redraws the summary.
  void update(platform::OutputStream& out, const std::vector<RefreshEntry>& done,
              const std::vector<RefreshEntry>& downloads, bool changed) override;

  // Whether a URL is left out of the counts: a checksum file or a folder listing.
  [[nodiscard]] static bool excluded(std::string_view url);
  // The text after the last "." of the whole URL; "unknown" without a ".".
  [[nodiscard]] static std::string extension(std::string_view url);
  // Erases the current line, writes `text` cut to `width` and a line feed.
  static void truncatedPrintln(platform::OutputStream& out, std::string_view text,
                               std::int32_t width);

 private:
  void refresh(platform::OutputStream& out, bool final);
  std::string summary(bool final) const;

  const bool keepOnScreen_;
  std::function<void()> beforeOutput_;
  std::function<void()> afterOutput_;
  Clock clock_;
  Width width_;
  std::optional<std::int32_t> sizeHintOpt_;
  std::optional<std::int64_t> firstDrawTimeOpt_;
  std::map<std::string, RefreshInfo> done_;
  std::map<std::string, RefreshInfo> ongoing_;
  // Summary lines drawn by the last redraw at and below the cursor: 0 or 1.
  std::int32_t currentHeight_ = 0;
};

}  // namespace darezeva::cache::loggers
