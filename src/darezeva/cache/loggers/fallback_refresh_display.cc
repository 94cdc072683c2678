/*
 * Reports transfers as plain lines of text, without cursor movement. newEntry and removeEntry
 * stamp lastInstant_; update reads that stamp to detect a silence and then lists the downloads
 * still running. The stamp is atomic because entries may begin or end on other threads during a
 * redraw. After stop, update writes nothing until another entry begins or ends.
 */
#include "darezeva/cache/loggers/fallback_refresh_display.h"

#include <utility>

#include "platform/byte_stream.h"
#include "platform/decimal_text.h"

namespace darezeva::cache::loggers {

FallbackRefreshDisplay::FallbackRefreshDisplay(bool quiet, Clock clock)
    : quiet_(quiet), clock_(std::move(clock)) {}

void FallbackRefreshDisplay::newEntry(platform::OutputStream& out, const std::string& url,
                                      const RefreshInfo& info) {
  // Stamped before the quiet test, so a quiet display also measures its silence from here.
  lastInstant_.store(clock_());
  if (quiet_) return;
  out.write((info.download() ? "Downloading " : "Checking ") + displayedUrl(url) + "\n");
  out.flush();
}

std::chrono::milliseconds FallbackRefreshDisplay::refreshInterval() const {
  return std::chrono::seconds(1);
}

void FallbackRefreshDisplay::removeEntry(platform::OutputStream& out, const std::string& url,
                                         const RefreshInfo& info) {
  lastInstant_.store(clock_());
  if (quiet_) return;
  std::string line = info.watching() ? "(watching) " : "";
  if (info.download()) {
    line += info.success() ? "Downloaded " : "Failed to download ";
  } else {
    line += info.success() ? "Checked " : "Failed to check ";
  }
  line += displayedUrl(url);
  line += '\n';
  out.write(line);
  out.flush();
}

void FallbackRefreshDisplay::sizeHint(std::int32_t) {}

void FallbackRefreshDisplay::stop(platform::OutputStream&) {
  previous_.clear();
  lastInstant_.store(kNoInstant);
}

void FallbackRefreshDisplay::update(platform::OutputStream& out, const std::vector<RefreshEntry>&,
                                    const std::vector<RefreshEntry>& downloads, bool) {
  const std::int64_t now = clock_();
  const std::int64_t last = lastInstant_.load();
  // Strictly more than 5000 ms: after a stamp of 1000 a block may come at 6001, not at 6000. An
  // empty block leaves the stamp alone, so the next redraw tests again.
  if (last != kNoInstant && now - last > 5000) {
    std::string block;
    for (const auto& [url, info] : downloads) {
      if (previous_.contains(url)) block += displayedUrl(url) + " " + describe(info) + "\n";
    }
    if (!block.empty()) {
      out.write("Still downloading:\n" + block + "\n");
      out.flush();
      lastInstant_.store(now);
    }
  }
  // Added after the block is built, so a download can be listed from its second redraw on.
  for (const auto& entry : downloads) previous_.insert(entry.first);
}

std::string FallbackRefreshDisplay::describe(const RefreshInfo& info) {
  const RefreshInfo::DownloadInfo* download = info.download();
  if (download == nullptr) return "Checking for updates";
  if (!download->length() && download->downloaded() == 0) return "";
  std::string text = "(";
  if (download->length()) {
    // fraction() must hold a value whenever length() does.
    text += platform::fixedHalfUp(100.0 * *download->fraction(), 2) + " %, ";
  }
  text += std::to_string(download->downloaded());
  if (download->length()) text += " / " + std::to_string(*download->length());
  text += ")";
  return text;
}

}  // namespace darezeva::cache::loggers
