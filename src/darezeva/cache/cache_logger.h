// What the cache and its download engine report about each URL: checks, update checks,
// transfers, lengths, progress, results and removed corrupt files.
//
// A logger is started with `init`, receives events, and is stopped with `stop`; `use`
// and `using_` put a block or a task between the two. Every event does nothing unless an
// implementation overrides it. Events arrive concurrently from the download pool's
// threads and the thread of the file operation, so implementations must accept
// concurrent calls. Loggers are owned by shared pointers (`using_` needs one).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "darezeva/util/artifact.h"
#include "darezeva/util/either.h"
#include "darezeva/util/sync.h"
#include "darezeva/util/task.h"

namespace darezeva::cache {

class CacheLogger : public std::enable_shared_from_this<CacheLogger> {
 public:
  class Using;

  virtual ~CacheLogger() = default;

  // Times are last-modified times in milliseconds since 1970-01-01T00:00:00Z; lengths
  // and byte counts are 64-bit.

  // The file operation starts on an artifact; a logger that needs `init` may fail here.
  virtual void checkInitialized() {}
  // The download engine starts on one URL of an artifact.
  virtual void checkingArtifact(std::string_view /*url*/, const util::Artifact& /*artifact*/) {}
  // The server is asked whether the cached file (of time `currentTimeOpt`) changed.
  virtual void checkingUpdates(std::string_view /*url*/,
                               std::optional<std::int64_t> /*currentTimeOpt*/) {}
  // That check ended; `remoteTimeOpt` is absent when the server gave no time.
  virtual void checkingUpdatesResult(std::string_view /*url*/,
                                     std::optional<std::int64_t> /*currentTimeOpt*/,
                                     std::optional<std::int64_t> /*remoteTimeOpt*/) {}
  // The total length of a transfer is known; `alreadyDownloaded` bytes were there before
  // it; `watching` when another thread or process writes the bytes.
  virtual void downloadLength(std::string_view /*url*/, std::int64_t /*totalLength*/,
                              std::int64_t /*alreadyDownloaded*/, bool /*watching*/) {}
  // `downloaded` bytes of the URL are now on disk.
  virtual void downloadProgress(std::string_view /*url*/, std::int64_t /*downloaded*/) {}
  // A transfer ended, with or without success (also when it failed with an exception).
  virtual void downloadedArtifact(std::string_view /*url*/, bool /*success*/) {}
  // A transfer of the URL starts.
  virtual void downloadingArtifact(std::string_view /*url*/, const util::Artifact& /*artifact*/) {}
  // The URL's file is in the cache and is used without a transfer.
  virtual void foundLocally(std::string_view /*url*/) {}
  // A request for the length of the URL's content starts.
  virtual void gettingLength(std::string_view /*url*/) {}
  // That request ended; `length` is absent when the server gave none.
  virtual void gettingLengthResult(std::string_view /*url*/,
                                   std::optional<std::int64_t> /*length*/) {}
  // The logger starts; `sizeHint` announces how many entries are to come.
  virtual void init(std::optional<std::int32_t> sizeHint = std::nullopt) { (void)sizeHint; }
  // The Java runtime index loader picked this version of its index module.
  virtual void pickedModuleVersion(std::string_view /*module*/, std::string_view /*version*/) {}
  // A cached file that failed checksum validation was deleted; `reason` is the message
  // of the checksum error.
  virtual void removedCorruptFile(std::string_view /*url*/, std::optional<std::string> /*reason*/) {
  }
  // The logger stops.
  virtual void stop() {}

  // Calls `init` (no size hint), runs `block`, then calls `stop`, also when the block
  // fails, whose failure then travels on. A failing `init` runs neither the block nor
  // `stop`; a failing `stop` raises its own failure, replacing the block's.
  void use(const std::function<void()>& block);
  // A new wrapper of tasks bound to this logger. Raises std::bad_weak_ptr when no shared
  // pointer owns the logger.
  [[nodiscard]] Using using_();

  // A logger that does nothing: the logger of caches built with the default settings,
  // a new instance at each call.
  [[nodiscard]] static std::shared_ptr<CacheLogger> nop();
  // Whether this logger is one that nop() made.
  [[nodiscard]] bool isNop() const noexcept;
};

class CacheLogger::Using {
  static constexpr const util::Sync& kSync = util::PlatformTaskCompanion::TaskSyncInstance;

 public:
  explicit Using(std::shared_ptr<CacheLogger> logger) : logger_(std::move(logger)) {}

  const std::shared_ptr<CacheLogger>& logger() const noexcept { return logger_; }

  // A task that, when it runs (never when it is built), calls `init` without a size
  // hint, runs `task`, calls `stop` whatever `task` gave, and ends with what `task`
  // gave. A failing `init` fails the task before `task` and `stop` run; a failing `stop`
  // fails it with the failure of `stop`, dropping the outcome of `task`. For a logger of
  // nop(), whose `init` and `stop` do nothing, `task` itself.
  template <class T>
  [[nodiscard]] util::Task<T> apply(const util::Task<T>& task) const {
    if (logger_->isNop()) return task;
    constexpr const util::Sync& sync = kSync;
    using Outcome = util::Either<std::exception_ptr, T>;
    // `init` and `stop` are steps of the run like any other: on the run's executor, on the
    // thread already running it when there is one, so they cost no hand-off of their own.
    const auto started = sync.map(sync.point(logger_), [](const std::shared_ptr<CacheLogger>& l) {
      l->init(std::nullopt);
      return true;
    });
    const auto ran = sync.bind(started, [task](bool) { return task.attempt(); });
    return sync.bind(ran, [logger = logger_](const Outcome& outcome) {
      logger->stop();
      return kSync.fromAttempt(outcome);
    });
  }

 private:
  std::shared_ptr<CacheLogger> logger_;
};

}  // namespace darezeva::cache
