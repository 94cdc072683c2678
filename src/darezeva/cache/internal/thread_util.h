// The resolver's thread pools: the fixed pool that runs every blocking download and
// file operation, and the scheduled pool that redraws the progress display. Their
// threads are daemon threads with recognisable names ("darezeva-pool-<k>-thread-<n>",
// "darezeva-progress-bars-thread-<n>"); nothing shuts the pools down. Beside a download
// pool runs the pool of its downloads' checksum files.
#pragma once

#include <memory>
#include <string_view>

#include "platform/thread_pool.h"

namespace darezeva::cache::internal {

struct ThreadUtil {
  // Names threads "<prefix>-thread-<n>"; an empty prefix stands for the next unnamed
  // pool, "darezeva-pool-<k>", k taken from the process-wide pool counter.
  [[nodiscard]] static platform::ThreadFactory daemonThreadFactory(std::string_view prefix);
  // A pool of `size` threads (at least 1) of an unnamed pool over an unbounded queue;
  // idle threads end after one minute.
  [[nodiscard]] static std::shared_ptr<platform::ThreadPool> fixedThreadPool(int size);
  // A pool of `size` threads (at least 1) named "darezeva-progress-bars-thread-<n>" for
  // fixed-rate work; idle threads end after one minute. The caller shuts it down.
  [[nodiscard]] static std::shared_ptr<platform::ThreadPool> fixedScheduledThreadPool(int size);
  // Where the checksum files of the downloads that `pool` runs are transferred, so that a
  // file and its checksum files take one of `pool`'s places together and travel at the
  // same time: for a thread pool, a companion pool of the same size that only side files
  // use (threads "darezeva-side-files-thread-<n>", idle ones ending after one minute),
  // made on first use and kept while `pool` lives; any other executor (or none) is its own.
  // Thread-safe.
  [[nodiscard]] static std::shared_ptr<platform::Executor> sideFilePool(
      const std::shared_ptr<platform::Executor>& pool);
};

}  // namespace darezeva::cache::internal
