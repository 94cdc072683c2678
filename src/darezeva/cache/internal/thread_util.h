// The resolver's thread pools: the fixed pool that runs every blocking download and
// file operation, and the scheduled pool that redraws the progress display. Their
// threads are daemon threads with recognisable names ("darezeva-pool-<k>-thread-<n>",
// "darezeva-progress-bars-thread-<n>"); nothing shuts the pools down.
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
};

}  // namespace darezeva::cache::internal
