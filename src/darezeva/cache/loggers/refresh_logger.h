// The console logger of the cache: progress of downloads and update checks on standard
// error, drawn by a display from a timer thread of its own.
//
// A reported event only changes memory and raises a change flag; the terminal is written
// by the display, at each tick of the redraw timer ("darezeva-progress-bars-thread-<n>",
// one per run, at the period the display asks for), and on the reporting thread only
// where the display writes in newEntry or removeEntry. Many events between two ticks cost
// one redraw.
//
// Runs: init and stop come in pairs, possibly nested; the first init starts a run (a
// fresh redraw task and timer), the stop that ends the outermost pair closes it: the
// timer is shut down, a tick still drawing is waited for (stop never overlaps it), one
// last tick draws what changed since, and the display's stop writes its last output. An
// init after that starts a new run. A tick that raises is caught on the timer thread and
// ends the redraws of its run; events still update the state and stop still stops the
// display.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "darezeva/cache/cache_logger.h"
#include "darezeva/cache/loggers/refresh_display.h"

namespace platform {
class OutputStream;
class ThreadPool;
}  // namespace platform

namespace darezeva::cache::loggers {

class RefreshLogger final : public CacheLogger {
 public:
  class UpdateDisplayRunnable;

  // A logger over the writer `out` and `display`, not started; download start times come
  // from `clock`. Loggers live in shared pointers (the task wrapper needs one).
  RefreshLogger(std::shared_ptr<platform::OutputStream> out,
                std::shared_ptr<RefreshDisplay> display, Clock clock = currentTimeMillis);
  ~RefreshLogger() override;

  // A logger on standard error with the default display, not started.
  [[nodiscard]] static std::shared_ptr<RefreshLogger> create();
  // A logger on `stream`, buffered and shared safely between threads (ConsoleWriter),
  // with the default display of defaultFallbackMode(), not quiet, not started.
  [[nodiscard]] static std::shared_ptr<RefreshLogger> create(
      std::shared_ptr<platform::OutputStream> stream);
  // What defaultDisplay chooses by: whether progress is written as plain lines, and
  // whether the display keeps quiet.
  struct DisplayOptions {
    bool fallbackMode = false;
    bool quiet = false;
  };
  // The plain-line display with `quiet` when `fallbackMode` is set; else the file-type
  // display when `quiet` is set, the progress-bar display otherwise (their actions do
  // nothing, the file-type summary stays on the screen).
  [[nodiscard]] static std::shared_ptr<RefreshDisplay> defaultDisplay(DisplayOptions options);
  // Whether progress is written as plain lines: the negation of the ANSI decision of the
  // location switches, computed once per process.
  [[nodiscard]] static bool defaultFallbackMode();

  // Starts a run, or counts a nested start. A size hint reaches the display when a run
  // starts. Raises what the timer's creation raises.
  void init(std::optional<std::int32_t> sizeHint = std::nullopt) override;
  // Counts a start off; the last one closes the run (see above). Nothing when no run is
  // open. Raises what the display's stop raises (the run is closed all the same).
  void stop() override;

  // The events below raise std::runtime_error "Uninitialized TermDisplay <this logger>"
  // when the logger was never started, and the bookkeeping errors (AssertionError
  // "assertion failed: ...", std::runtime_error "Incoherent display state for <url>") on
  // the reporting thread.

  // Fails only when the logger was never started.
  void checkInitialized() override;
  // A download entry begins: nothing received, no length, started now.
  void downloadingArtifact(std::string_view url, const util::Artifact& artifact) override;
  // The download's length, the bytes already present and the watching flag.
  void downloadLength(std::string_view url, std::int64_t totalLength,
                      std::int64_t alreadyDownloaded, bool watching) override;
  // The download's bytes received so far.
  void downloadProgress(std::string_view url, std::int64_t downloaded) override;
  // The download ends with `success`.
  void downloadedArtifact(std::string_view url, bool success) override;
  // An update-check entry begins.
  void checkingUpdates(std::string_view url, std::optional<std::int64_t> currentTimeOpt) override;
  // The check ends; it succeeds unless the server reports a newer time.
  void checkingUpdatesResult(std::string_view url, std::optional<std::int64_t> currentTimeOpt,
                             std::optional<std::int64_t> remoteTimeOpt) override;

  // The redraw task of the current (or last) run. Raises the uninitialized error when
  // the logger was never started.
  [[nodiscard]] std::shared_ptr<UpdateDisplayRunnable> updateRunnable() const;

  // "RefreshLogger@" and this logger's address in hexadecimal.
  [[nodiscard]] std::string toString() const;

 private:
  struct State;

  void close(State& state);

  std::shared_ptr<platform::OutputStream> out_;
  std::shared_ptr<RefreshDisplay> display_;
  Clock clock_;
  // Serialises init and stop.
  std::mutex lock_;
  // Written under lock_ only; read by the events without it.
  std::atomic<std::shared_ptr<State>> state_;
};

// Everything the events change, and the tick that hands it to the display. Thread-safe.
class RefreshLogger::UpdateDisplayRunnable {
 public:
  using Transform = std::function<RefreshInfo(const RefreshInfo&)>;

  UpdateDisplayRunnable(std::shared_ptr<platform::OutputStream> out,
                        std::shared_ptr<RefreshDisplay> display);

  // Records the entry, then calls the display's newEntry. Raises AssertionError
  // "assertion failed: Attempts to download <url> twice in parallel" when the URL is in
  // progress (the first entry stays).
  void newEntry(const std::string& url, const RefreshInfo& info);
  // Replaces the URL's download entry by `change` of it, in one step. Raises
  // AssertionError "assertion failed: Incoherent state (<url>)" without an entry, and
  // std::runtime_error "Incoherent display state for <url>" for an update check.
  void updateEntry(
      const std::string& url,
      const std::function<RefreshInfo::DownloadInfo(const RefreshInfo::DownloadInfo&)>& change);
  // Ends the URL's entry: on success `transform` of it waits for the next tick's done
  // list; the display's removeEntry gets the entry with `success` set to the outcome.
  // Raises AssertionError "assertion failed: <url> was not being downloaded" without an
  // entry, and what `transform` raises (the entry is gone then too, and no longer shown
  // from the next tick on).
  void removeEntry(const std::string& url, bool success, const Transform& transform);

  // One tick: when something changed, the entries that ended successfully (sorted by
  // URL in UTF-16 order) and those in progress (the largest fraction first, not a
  // number last, else in start order) go to the display's update; otherwise two empty
  // lists. Does nothing once stopped or after a tick raised; a tick that raises marks
  // the task failed and raises again.
  void run();
  // Waits for a running tick, draws the last one (unless a tick failed; a failure of
  // this one is dropped), stops the display and marks the task stopped. Raises what the
  // display's stop raises.
  void stop();

  [[nodiscard]] bool stopped() const noexcept { return stopped_.load(); }
  [[nodiscard]] bool failed() const noexcept { return failed_.load(); }

 private:
  void tick();

  std::shared_ptr<platform::OutputStream> out_;
  std::shared_ptr<RefreshDisplay> display_;
  std::atomic<bool> needsUpdate_{false};
  // Guards downloads_, doneQueue_ and infos_.
  std::mutex mutex_;
  std::vector<std::string> downloads_;
  std::vector<RefreshEntry> doneQueue_;
  std::unordered_map<std::string, RefreshInfo> infos_;
  // Held by each tick and by stop, so that the display never draws twice at once.
  std::mutex drawing_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> failed_{false};
};

}  // namespace darezeva::cache::loggers
