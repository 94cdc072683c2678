/*
 * Runs delayed jobs one at a time on a single timer thread. execute stamps each job with a due
 * time and a sequence number and queues it under mutex_; loop sleeps until the earliest is due and
 * runs it. The destructor sets stopping_ and joins the thread.
 */
#include "tests/support/delayed_executor.h"

#include <memory>
#include <random>
#include <utility>

namespace test_support {

DelayedExecutor::DelayedExecutor(Delay delay)
    : delay_(std::move(delay)), thread_([this] { loop(); }) {}

DelayedExecutor::~DelayedExecutor() {
  {
    // Changing the flag under the lock keeps loop from missing the wake-up between its check and
    // its wait.
    const std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DelayedExecutor::execute(Job job) {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) throw platform::RejectedExecution("DelayedExecutor is stopping");
    jobs_.push(Timed{std::chrono::steady_clock::now() + delay_(), sequence_++, std::move(job)});
  }
  wake_.notify_all();
}

bool DelayedExecutor::ownsCurrentThread() const noexcept {
  return std::this_thread::get_id() == thread_.get_id();
}

void DelayedExecutor::loop() {
  std::unique_lock<std::mutex> hold(mutex_);
  while (!stopping_) {
    if (jobs_.empty()) {
      wake_.wait(hold);
      continue;
    }
    const auto due = jobs_.top().due;
    if (std::chrono::steady_clock::now() < due) {
      // A new job may be due sooner, so every wake-up looks at the top again.
      wake_.wait_until(hold, due);
      continue;
    }
    Job job = std::move(jobs_.top().job);
    jobs_.pop();
    // Running the job unlocked lets it call execute itself without a deadlock.
    hold.unlock();
    job();
    hold.lock();
  }
}

DelayedExecutor::Delay DelayedExecutor::fixed(std::chrono::nanoseconds delay) {
  return [delay] { return delay; };
}

DelayedExecutor::Delay DelayedExecutor::uniform(std::chrono::nanoseconds min,
                                                std::chrono::nanoseconds max, std::uint64_t seed) {
  // Copies of the returned function share this one generator and continue the same sequence.
  auto generator = std::make_shared<std::mt19937_64>(seed);
  return [generator, min, max] {
    std::uniform_int_distribution<std::chrono::nanoseconds::rep> pick(min.count(), max.count());
    return std::chrono::nanoseconds(pick(*generator));
  };
}

}  // namespace test_support
