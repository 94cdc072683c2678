// The display of the console logger on a terminal that takes ANSI control sequences.
//
// Every entry is drawn on two lines: its URL, cut to the terminal width, and below it,
// indented by two blanks, a status line (for a download a percentage, a bar of ten cells,
// the amount received and the rate; for an update check a sentence with time stamps).
// Ended entries are written once and scroll away with the output above them; entries in
// progress form a block at the bottom that each redraw rewrites in place, leaving the
// cursor at the block's first column.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "darezeva/cache/loggers/refresh_display.h"

namespace darezeva::cache::loggers {

class ProgressBarRefreshDisplay final : public RefreshDisplay {
 public:
  // The terminal width, read once per redraw.
  using Width = std::function<std::int32_t()>;

  // Runs `beforeOutput` just before the first entry is written after construction or
  // after stop, and `afterOutput` at a stop when an entry was written; the rates use
  // `clock`, the lines are cut to `width`.
  ProgressBarRefreshDisplay(std::function<void()> beforeOutput, std::function<void()> afterOutput,
                            Clock clock, Width width);
  // The same with the system clock and the terminal width (ConsoleDim::width).
  ProgressBarRefreshDisplay(std::function<void()> beforeOutput, std::function<void()> afterOutput);

  // Does nothing.
  void newEntry(platform::OutputStream& out, const std::string& url,
                const RefreshInfo& info) override;
  // 20 milliseconds.
  [[nodiscard]] std::chrono::milliseconds refreshInterval() const override;
  // Does nothing.
  void removeEntry(platform::OutputStream& out, const std::string& url,
                   const RefreshInfo& info) override;
  // Does nothing.
  void sizeHint(std::int32_t count) override;
  // Erases the block of entries in progress and leaves the cursor where it began; the
  // ended entries stay on the screen. Flushes.
  void stop(platform::OutputStream& out) override;
  // Without a change writes nothing, not even a flush. Otherwise writes the ended
  // entries (checksum files and listings left out) and then the block of entries in
  // progress (all of them), erases what is left of the previous block, moves the cursor
  // back to the block's first line and first column, and flushes.
  void update(platform::OutputStream& out, const std::vector<RefreshEntry>& done,
              const std::vector<RefreshEntry>& downloads, bool changed) override;

  // The status text of an entry; `isDone` for an entry of the ended list.
  [[nodiscard]] std::string display(const RefreshInfo& info, bool isDone) const;

  // An amount of bytes as text: "1023B" below 1024, else one decimal rounded half up and
  // a binary unit ("1.0 KiB", "117.7 MiB", up to "EiB").
  [[nodiscard]] static std::string byteCount(std::int64_t bytes);
  // Milliseconds since the epoch as "yyyy-MM-dd HH:mm:ss" in the process's time zone.
  [[nodiscard]] static std::string formatTimestamp(std::int64_t millis);
  // Erases the current line, writes `text` cut to `width` and a line feed.
  static void truncatedPrintln(platform::OutputStream& out, std::string_view text,
                               std::int32_t width);

 private:
  std::string downloadStatus(const RefreshInfo::DownloadInfo& info, bool isDone) const;

  std::function<void()> beforeOutput_;
  std::function<void()> afterOutput_;
  Clock clock_;
  Width width_;
  // Entries in progress drawn by the last redraw, two lines each at and below the cursor.
  std::int32_t currentHeight_ = 0;
  bool hasWrittenOutput_ = false;
};

// The cells of a bar of `cells` cells that a fraction fills: `cells` times the fraction
// truncated toward zero, kept within 0 and `cells`; not a number fills none.
[[nodiscard]] std::int32_t filledCells(double fraction, std::int32_t cells);

}  // namespace darezeva::cache::loggers
