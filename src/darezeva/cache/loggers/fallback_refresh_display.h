// The display of the console logger where the terminal may not receive ANSI control
// sequences (no terminal, a dumb one, a continuous-integration run).
//
// It never moves the cursor: it writes one plain line when an entry begins and one when
// it ends, and, when it has written nothing for more than five seconds while downloads
// go on, a "Still downloading:" block listing them, so that a log file can keep its output.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "darezeva/cache/loggers/refresh_display.h"

namespace darezeva::cache::loggers {

class FallbackRefreshDisplay final : public RefreshDisplay {
 public:
  // With `quiet`, the beginnings and ends of entries are not written. Times come from
  // `clock`.
  explicit FallbackRefreshDisplay(bool quiet, Clock clock = currentTimeMillis);

  // Notes the time and writes "Downloading <url>" or "Checking <url>" in one write, then
  // flushes (nothing but the time with `quiet`). Safe on any thread.
  void newEntry(platform::OutputStream& out, const std::string& url,
                const RefreshInfo& info) override;
  // One second.
  [[nodiscard]] std::chrono::milliseconds refreshInterval() const override;
  // Notes the time and writes, in one write, "(watching) " for a watched download, then
  // "Downloaded <url>", "Failed to download <url>", "Checked <url>" or "Failed to check
  // <url>", and flushes (nothing but the time with `quiet`). Safe on any thread.
  void removeEntry(platform::OutputStream& out, const std::string& url,
                   const RefreshInfo& info) override;
  // Does nothing.
  void sizeHint(std::int32_t count) override;
  // Forgets the URLs seen and the time of the last line; writes nothing.
  void stop(platform::OutputStream& out) override;
  // When more than five seconds passed since the last line, writes the block of the
  // entries in progress that were already in progress at an earlier redraw, if any:
  // "Still downloading:", one line per entry (URL, a blank, describe), an empty line.
  void update(platform::OutputStream& out, const std::vector<RefreshEntry>& done,
              const std::vector<RefreshEntry>& downloads, bool changed) override;

  // The short progress text of an entry in the block: "Checking for updates"; empty for
  // a download without a length that has received nothing; else "(" [percentage " %, "]
  // bytes [" / " length] ")".
  [[nodiscard]] static std::string describe(const RefreshInfo& info);

 private:
  static constexpr std::int64_t kNoInstant = std::numeric_limits<std::int64_t>::min();

  const bool quiet_;
  Clock clock_;
  // When this display last wrote (or, with quiet_, would have written); kNoInstant for none.
  std::atomic<std::int64_t> lastInstant_{kNoInstant};
  // URLs in progress at an earlier redraw; touched only by update and stop.
  std::set<std::string> previous_;
};

}  // namespace darezeva::cache::loggers
