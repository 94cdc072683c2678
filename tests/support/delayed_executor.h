// An executor that runs each job once a delay has passed, on a timer thread of its own,
// without blocking any other thread meanwhile: the simulated latency of a network
// repository for the resolver's tests and benchmarks. Jobs must be short (they hold up
// the jobs due after them); what they complete continues on the run's own executor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/executor.h"

namespace test_support {

class DelayedExecutor final : public platform::Executor {
 public:
  // The delay of the next job; called under the executor's lock.
  using Delay = std::function<std::chrono::nanoseconds()>;

  explicit DelayedExecutor(Delay delay);
  // Stops the timer thread and waits for it; jobs not yet due never run.
  ~DelayedExecutor() override;
  DelayedExecutor(const DelayedExecutor&) = delete;
  DelayedExecutor& operator=(const DelayedExecutor&) = delete;

  // Runs `job` once its delay has passed; jobs due at the same time run in the order given.
  void execute(Job job) override;
  bool ownsCurrentThread() const noexcept override;

  // Every job after `delay`.
  [[nodiscard]] static Delay fixed(std::chrono::nanoseconds delay);
  // Each job after a delay drawn uniformly from [min, max] by a generator seeded with `seed`.
  [[nodiscard]] static Delay uniform(std::chrono::nanoseconds min, std::chrono::nanoseconds max,
                                     std::uint64_t seed);

 private:
  struct Timed {
    std::chrono::steady_clock::time_point due;
    std::uint64_t sequence;
    // Mutable so the queue's top can be moved out before it is popped.
    mutable Job job;
    bool operator>(const Timed& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };

  void loop();

  Delay delay_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Timed, std::vector<Timed>, std::greater<>> jobs_;
  std::uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace test_support
