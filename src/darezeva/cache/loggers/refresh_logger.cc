/*
 * Collects download and update-check events from several threads and redraws them on a display at
 * a fixed period. The reporting methods change the entries of the current run's
 * UpdateDisplayRunnable under mutex_ and then raise needsUpdate_; on the timer's thread, tick
 * lowers that flag, copies and sorts the entries and hands them to the display. drawing_ keeps
 * ticks and the final stop apart, while lock_ guards the opening and closing of runs. init must
 * come before the first event, and each nested init needs its own stop before the run ends.
 */
#include "darezeva/cache/loggers/refresh_logger.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "darezeva/cache/internal/thread_util.h"
#include "darezeva/cache/loggers/console_writer.h"
#include "darezeva/cache/loggers/fallback_refresh_display.h"
#include "darezeva/cache/loggers/file_type_refresh_display.h"
#include "darezeva/cache/loggers/progress_bar_refresh_display.h"
#include "darezeva/core/validation.h"
#include "darezeva/paths/util.h"
#include "platform/byte_stream.h"
#include "platform/thread_pool.h"
#include "platform/utf16.h"

namespace darezeva::cache::loggers {
namespace {

[[noreturn]] void assertionFailed(const std::string& text) {
  throw core::AssertionError("assertion failed: " + text);
}

[[noreturn]] void incoherent(std::string_view url) {
  throw std::runtime_error("Incoherent display state for " + std::string(url));
}

// The order of doubles in which -0.0 precedes +0.0 and not-a-number follows everything.
bool totalOrderLess(double a, double b) {
  // Not-a-number is less than nothing, itself included. The plain < would make it equivalent to
  // every value, which breaks the strict weak ordering std::stable_sort requires.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  if (a != b) return a < b;
  return std::signbit(a) && !std::signbit(b);
}

}  // namespace

// One run: its redraw task, the timer that ticks it, and the count of open starts.
struct RefreshLogger::State {
  std::shared_ptr<UpdateDisplayRunnable> task;
  std::shared_ptr<platform::ThreadPool> timer;
  std::int32_t count = 1;  // guarded by the logger's lock_
  bool closed = false;     // guarded by the logger's lock_
};

RefreshLogger::UpdateDisplayRunnable::UpdateDisplayRunnable(
    std::shared_ptr<platform::OutputStream> out, std::shared_ptr<RefreshDisplay> display)
    : out_(std::move(out)), display_(std::move(display)) {}

// The URL enters infos_ before downloads_, because tick looks up each URL of downloads_ in infos_
// with at(), which throws on a missing key. The display is called in between without mutex_, so a
// slow write does not hold up other events. Calls for one URL must follow one another: a removal
// between the two steps would leave a URL in downloads_ that has no entry.
void RefreshLogger::UpdateDisplayRunnable::newEntry(const std::string& url,
                                                    const RefreshInfo& info) {
  {
    std::lock_guard lock(mutex_);
    if (!infos_.try_emplace(url, info).second) {
      assertionFailed("Attempts to download " + url + " twice in parallel");
    }
  }
  display_->newEntry(*out_, url, info);
  {
    std::lock_guard lock(mutex_);
    downloads_.push_back(url);
  }
  needsUpdate_.store(true);
}

void RefreshLogger::UpdateDisplayRunnable::updateEntry(
    const std::string& url,
    const std::function<RefreshInfo::DownloadInfo(const RefreshInfo::DownloadInfo&)>& change) {
  {
    std::lock_guard lock(mutex_);
    const auto it = infos_.find(url);
    if (it == infos_.end()) assertionFailed("Incoherent state (" + url + ")");
    const RefreshInfo::DownloadInfo* download = it->second.download();
    if (download == nullptr) incoherent(url);
    // `change` runs under mutex_, so it must not report events itself.
    it->second = change(*download);
  }
  needsUpdate_.store(true);
}

void RefreshLogger::UpdateDisplayRunnable::removeEntry(const std::string& url, bool success,
                                                       const Transform& transform) {
  std::optional<RefreshInfo> ended;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = std::find(downloads_.begin(), downloads_.end(), url);
        it != downloads_.end()) {
      downloads_.erase(it);
    }
    // The extracted node owns the entry, so `info` stays valid to the end of the block although
    // the map has let go of it.
    const auto node = infos_.extract(url);
    if (node.empty()) assertionFailed(url + " was not being downloaded");
    const RefreshInfo& info = node.mapped();
    if (success) {
      try {
        doneQueue_.emplace_back(url, transform(info));
      } catch (...) {
        // The entry is gone all the same: the next tick shows it no more.
        needsUpdate_.store(true);
        throw;
      }
    }
    // Built from the entry as it was before `transform`, so for an update check the display's
    // removeEntry sees no remote time and isDone false.
    ended = info.withSuccess(success);
  }
  display_->removeEntry(*out_, url, *ended);
  needsUpdate_.store(true);
}

void RefreshLogger::UpdateDisplayRunnable::run() {
  // Held for the whole redraw: stop waits for a tick under way, and a tick that comes later sees
  // stopped_ and draws nothing.
  std::lock_guard drawing(drawing_);
  if (stopped_.load() || failed_.load()) return;
  try {
    tick();
  } catch (...) {
    failed_.store(true);
    throw;
  }
}

void RefreshLogger::UpdateDisplayRunnable::stop() {
  std::lock_guard drawing(drawing_);
  if (!stopped_.load() && !failed_.load()) {
    try {
      // Draws the changes made since the last timer tick, which would otherwise not be shown.
      tick();
    } catch (...) {
      // The last tick fails as a timer tick would: no more redraws, and the display
      // still stops.
      failed_.store(true);
    }
  }
  stopped_.store(true);
  display_->stop(*out_);
}

void RefreshLogger::UpdateDisplayRunnable::tick() {
  // Lowered before the lists are read: a change that lands in between is drawn now and raises the
  // flag again, at the cost of one spare redraw. Lowering it afterwards could wipe out the signal
  // for a change the lists do not hold.
  const bool changed = needsUpdate_.exchange(false);
  std::vector<RefreshEntry> done;
  std::vector<RefreshEntry> downloads;
  if (changed) {
    std::lock_guard lock(mutex_);
    done.swap(doneQueue_);
    // A URL that ended twice since the last redraw appears twice, in the order of its endings.
    std::stable_sort(done.begin(), done.end(), [](const RefreshEntry& a, const RefreshEntry& b) {
      return platform::compareUtf16(a.first, b.first) < 0;
    });
    downloads.reserve(downloads_.size());
    for (const std::string& url : downloads_) downloads.emplace_back(url, infos_.at(url));
    std::stable_sort(downloads.begin(), downloads.end(),
                     [](const RefreshEntry& a, const RefreshEntry& b) {
                       // Negated to put the largest fraction first: 0.75 and 0.25 compare as -0.75
                       // and -0.25. An entry without a fraction counts as 0, and ties keep the
                       // order of downloads_. A length of 0 with nothing received gives
                       // not-a-number and goes last.
                       return totalOrderLess(-a.second.fraction().value_or(0.0),
                                             -b.second.fraction().value_or(0.0));
                     });
  }
  // Outside mutex_, so that reporting threads do not wait for the output.
  display_->update(*out_, done, downloads, changed);
}

RefreshLogger::RefreshLogger(std::shared_ptr<platform::OutputStream> out,
                             std::shared_ptr<RefreshDisplay> display, Clock clock)
    : out_(std::move(out)), display_(std::move(display)), clock_(std::move(clock)) {}

RefreshLogger::~RefreshLogger() {
  // A run left open stops its timer; the display is not stopped, as nobody asked.
  if (const std::shared_ptr<State> state = state_.load(); state && !state->closed) {
    state->timer->shutdown();
  }
}

std::shared_ptr<RefreshLogger> RefreshLogger::create() {
  static const auto standardError = std::make_shared<platform::FdOutputStream>(STDERR_FILENO);
  return create(standardError);
}

std::shared_ptr<RefreshLogger> RefreshLogger::create(
    std::shared_ptr<platform::OutputStream> stream) {
  return std::make_shared<RefreshLogger>(std::make_shared<ConsoleWriter>(std::move(stream)),
                                         defaultDisplay({.fallbackMode = defaultFallbackMode()}));
}

std::shared_ptr<RefreshDisplay> RefreshLogger::defaultDisplay(DisplayOptions options) {
  // Fallback mode outranks quiet: with both set, the fallback display is chosen and receives the
  // quiet flag.
  if (options.fallbackMode) return std::make_shared<FallbackRefreshDisplay>(options.quiet);
  if (options.quiet)
    return std::make_shared<FileTypeRefreshDisplay>(
        true, [] {}, [] {});
  return std::make_shared<ProgressBarRefreshDisplay>([] {}, [] {});
}

bool RefreshLogger::defaultFallbackMode() {
  static const bool fallback = !paths::Util::useAnsiOutput();
  return fallback;
}

void RefreshLogger::init(std::optional<std::int32_t> sizeHint) {
  std::lock_guard lock(lock_);
  if (const std::shared_ptr<State> open = state_.load(); open && !open->closed) {
    // A nested start joins the open run and its size hint is dropped. After two calls of init the
    // count is 2; the first stop lowers it to 1, the second closes the run.
    ++open->count;
    return;
  }
  auto state = std::make_shared<State>();
  state->timer = internal::ThreadUtil::fixedScheduledThreadPool(1);
  state->task = std::make_shared<UpdateDisplayRunnable>(out_, display_);
  if (sizeHint) display_->sizeHint(*sizeHint);
  const std::chrono::milliseconds period = display_->refreshInterval();
  // The timer's thread ends the schedule when a tick raises; the task has marked itself
  // failed by then, so the process goes on without redraws.
  state->timer->scheduleAtFixedRate(period, period, [task = state->task] { task->run(); });
  // Published last, so an event that finds the new state finds its timer scheduled, and an
  // exception above leaves the previous state in place.
  state_.store(std::move(state));
}

void RefreshLogger::stop() {
  std::lock_guard lock(lock_);
  const std::shared_ptr<State> state = state_.load();
  if (!state || state->closed) return;
  if (--state->count < 1) close(*state);
}

void RefreshLogger::close(State& state) {
  // Set first: should a later step throw, the next init still opens a new run and another stop
  // does not close this one twice. The caller holds lock_.
  state.closed = true;
  state.timer->shutdown();
  // Bounded, as the timer's thread may be blocked in a write; the task's own lock keeps
  // the display's stop from overlapping a tick in any case.
  (void)state.timer->awaitTermination(2 * display_->refreshInterval());
  state.task->stop();
}

void RefreshLogger::checkInitialized() { (void)updateRunnable(); }

void RefreshLogger::downloadingArtifact(std::string_view url, const util::Artifact&) {
  updateRunnable()->newEntry(std::string(url), RefreshInfo::DownloadInfo({.startTime = clock_()}));
}

void RefreshLogger::downloadLength(std::string_view url, std::int64_t totalLength,
                                   std::int64_t alreadyDownloaded, bool watching) {
  updateRunnable()->updateEntry(std::string(url), [&](const RefreshInfo::DownloadInfo& d) {
    RefreshInfo::DownloadInfo::Fields f = d.fields();
    f.previouslyDownloaded = alreadyDownloaded;
    f.length = totalLength;
    f.watching = watching;
    return RefreshInfo::DownloadInfo(f);
  });
}

void RefreshLogger::downloadProgress(std::string_view url, std::int64_t downloaded) {
  updateRunnable()->updateEntry(std::string(url), [&](const RefreshInfo::DownloadInfo& d) {
    RefreshInfo::DownloadInfo::Fields f = d.fields();
    // Replaces the count, so callers report the total so far, not the bytes since the last report.
    f.downloaded = downloaded;
    return RefreshInfo::DownloadInfo(f);
  });
}

void RefreshLogger::downloadedArtifact(std::string_view url, bool success) {
  updateRunnable()->removeEntry(std::string(url), success,
                                [](const RefreshInfo& info) { return info; });
}

void RefreshLogger::checkingUpdates(std::string_view url,
                                    std::optional<std::int64_t> currentTimeOpt) {
  updateRunnable()->newEntry(std::string(url),
                             RefreshInfo::CheckUpdateInfo({.currentTimeOpt = currentTimeOpt}));
}

void RefreshLogger::checkingUpdatesResult(std::string_view url,
                                          std::optional<std::int64_t> currentTimeOpt,
                                          std::optional<std::int64_t> remoteTimeOpt) {
  // A newer remote file counts as an unsuccessful check: local 1000 and remote 2000 give success
  // false, as does a remote time without a local one. Equal times or no remote time give true, and
  // only then does the transform run and the entry join the done queue.
  const bool newer = remoteTimeOpt && (!currentTimeOpt || *remoteTimeOpt > *currentTimeOpt);
  updateRunnable()->removeEntry(std::string(url), !newer,
                                [url, remoteTimeOpt](const RefreshInfo& info) -> RefreshInfo {
                                  const RefreshInfo::CheckUpdateInfo* check = info.checkUpdate();
                                  if (check == nullptr) incoherent(url);
                                  RefreshInfo::CheckUpdateInfo::Fields f = check->fields();
                                  f.remoteTimeOpt = remoteTimeOpt;
                                  f.isDone = true;
                                  return RefreshInfo::CheckUpdateInfo(f);
                                });
}

std::shared_ptr<RefreshLogger::UpdateDisplayRunnable> RefreshLogger::updateRunnable() const {
  const std::shared_ptr<State> state = state_.load();
  if (!state) throw std::runtime_error("Uninitialized TermDisplay " + toString());
  // The task of a closed run is returned too, so late events are still recorded, though its ticks
  // no longer draw them.
  return state->task;
}

std::string RefreshLogger::toString() const {
  char address[32];
  std::snprintf(address, sizeof address, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this)));
  return std::string("RefreshLogger@") + address;
}

}  // namespace darezeva::cache::loggers
