// An executor that counts the jobs handed to it and runs them on another one: how many
// hand-offs a flow takes, and how many of them a thread of that other one handed on (it
// could have run them itself).
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "platform/executor.h"

namespace test_support {

class CountingExecutor final : public platform::Executor {
 public:
  explicit CountingExecutor(std::shared_ptr<platform::Executor> inner) : inner_(std::move(inner)) {}

  void execute(Job job) override {
    ++jobs_;
    if (inner_->ownsCurrentThread()) ++handedOn_;
    inner_->execute(std::move(job));
  }
  bool ownsCurrentThread() const noexcept override { return inner_->ownsCurrentThread(); }

  // The jobs handed over so far.
  [[nodiscard]] int jobs() const { return jobs_.load(); }
  // Of those, the jobs handed over from one of the other executor's own threads.
  [[nodiscard]] int handedOn() const { return handedOn_.load(); }

 private:
  std::shared_ptr<platform::Executor> inner_;
  std::atomic<int> jobs_{0};
  std::atomic<int> handedOn_{0};
};

}  // namespace test_support
