// Thread pools whose threads never keep the process alive.
//
// Every thread is detached ("daemon"): nothing joins it at exit, and a pool that is
// never destroyed simply keeps its idle threads until they time out. Threads are
// started on demand (a new one for each submission while fewer than the pool's size
// exist), end after the keep-alive without work, and are named by the pool's factory,
// so their numbers keep growing over the life of a pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/executor.h"

namespace platform {

// Names and starts the threads of one pool: "<name0>-thread-<n>", n counted from 1.
// Copies share the counter. Thread-safe.
class ThreadFactory {
 public:
  // The name of pools that are given no name: this prefix, "-" and the next value of
  // the process-wide pool counter (from 1).
  static constexpr std::string_view kUnnamedPoolPrefix = "darezeva-pool";

  // name0 is `prefix`, or, for an empty prefix, the next unnamed pool name (which
  // takes a number from the pool counter; a non-empty prefix takes none).
  explicit ThreadFactory(std::string_view prefix);

  const std::string& name0() const noexcept;
  // Takes the next thread number and starts a detached thread of that name (logical
  // name in full, see thread_name.h) running `body`. Raises std::system_error when
  // the system cannot start a thread.
  void newThread(std::move_only_function<void()> body) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// A pool of at most `size` threads over an unbounded first-in first-out queue, which
// can also run jobs at a fixed rate. Idle threads, all of them, end after the
// keep-alive; a job that raises is reported on standard error ("Exception in thread
// ...") and its thread is replaced. Thread-safe.
class ThreadPool final : public Executor {
 public:
  // Raises std::invalid_argument when `size` is below 1.
  ThreadPool(int size, ThreadFactory factory, std::chrono::nanoseconds keepAlive);
  // Shuts the pool down without waiting: queued jobs still run, then the threads end.
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `job`; raises RejectedExecution once the pool is shut down.
  void execute(Job job) override;
  bool ownsCurrentThread() const noexcept override;

  // Runs `job` first after `initialDelay`, then every `period` after that start
  // (fixed rate): runs never overlap, and one that overruns its period delays the next.
  // A run that raises ends the schedule silently. Raises RejectedExecution once shut
  // down, std::invalid_argument for a period that is not positive.
  void scheduleAtFixedRate(std::chrono::nanoseconds initialDelay, std::chrono::nanoseconds period,
                           Job job);

  // Accepts no more work and cancels the fixed-rate schedules; a job that is running
  // completes, queued ones still run. Later calls do nothing.
  void shutdown() noexcept;
  // Waits up to `timeout` for the pool to be shut down and all its threads to end;
  // true when they have.
  [[nodiscard]] bool awaitTermination(std::chrono::nanoseconds timeout) const;

  int size() const noexcept;
  // Threads that exist now, idle ones included.
  int poolSize() const;
  // Threads running a job now.
  int activeCount() const;
  // Jobs waiting, scheduled ones included.
  std::size_t queueSize() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The keep-alive of the resolver's pools.
inline constexpr std::chrono::minutes kPoolKeepAlive{1};

// The resolver's fixed pool: `size` threads of an unnamed pool ("darezeva-pool-<k>-thread-<n>"),
// idle ones ending after kPoolKeepAlive.
[[nodiscard]] std::shared_ptr<ThreadPool> fixedThreadPool(int size);

}  // namespace platform
