// The interface of the console logger's displays, and the text helpers they share.
//
// The logger (refresh_logger.h) keeps one entry per URL in progress and hands the entries
// to a display, which writes them to the logger's writer and flushes it itself. Calls and
// threads: newEntry and removeEntry on the thread that reports the event, with no lock of
// the logger held, possibly at the same time as each other and as update; update on the
// logger's redraw thread, one at a time; sizeHint at the logger's start; stop on the
// thread that stops the logger, after the last update has ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/cache/loggers/refresh_info.h"

namespace platform {
class OutputStream;
}  // namespace platform

namespace darezeva::cache::loggers {

// A URL and its entry.
using RefreshEntry = std::pair<std::string, RefreshInfo>;

class RefreshDisplay {
 public:
  virtual ~RefreshDisplay() = default;

  // An entry begins; `info` is its first state.
  virtual void newEntry(platform::OutputStream& out, const std::string& url,
                        const RefreshInfo& info) = 0;
  // The redraw period the display wants; read when the logger starts and when it stops.
  [[nodiscard]] virtual std::chrono::milliseconds refreshInterval() const = 0;
  // An entry has ended; `info` is its last state with `success` set to the outcome.
  virtual void removeEntry(platform::OutputStream& out, const std::string& url,
                           const RefreshInfo& info) = 0;
  // The number of entries to expect.
  virtual void sizeHint(std::int32_t count) = 0;
  // The logger stops: the display writes its last output.
  virtual void stop(platform::OutputStream& out) = 0;
  // One redraw: `done` holds the entries that ended successfully since the previous redraw
  // with changes, sorted by URL; `downloads` all entries in progress, the most advanced
  // first; `changed` whether any event arrived since the previous redraw (both lists are
  // empty when it is false).
  virtual void update(platform::OutputStream& out, const std::vector<RefreshEntry>& done,
                      const std::vector<RefreshEntry>& downloads, bool changed) = 0;

  // `text` cut to `width` UTF-16 code units: unchanged when it fits; else its first
  // width - 1 units and "…" (U+2026), or, where "os.name" starts with "Windows", its
  // first width - 4 units and "...". A count below 1 takes nothing; a surrogate pair cut
  // in half keeps its first unit, written as U+FFFD.
  [[nodiscard]] static std::string truncated(std::string_view text, std::int32_t width);
  // The same cut with the platform given.
  [[nodiscard]] static std::string truncated(std::string_view text, std::int32_t width,
                                             bool windows);
};

// A URL as the displays write it: a password in it shown as "****", and control
// characters (U+0000 to U+001F, U+007F to U+009F) written as the "%XX" escapes of their
// UTF-8 bytes, so that no text of a URL can move the cursor or change the terminal.
[[nodiscard]] std::string displayedUrl(std::string_view url);

// Whether a URL names a checksum file or a folder listing (it ends with ".sha1",
// ".sha256", ".md5" or "/"); the displays never count or show such entries when they end.
[[nodiscard]] bool isChecksumOrListing(std::string_view url);

}  // namespace darezeva::cache::loggers
