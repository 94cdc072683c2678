// Something that accepts units of work and runs them on its own threads.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

// The refusal of an executor that no longer accepts work (it has been shut down).
class RejectedExecution : public std::runtime_error {
 public:
  explicit RejectedExecution(const std::string& message) : std::runtime_error(message) {}
};

class Executor {
 public:
  using Job = std::move_only_function<void()>;

  virtual ~Executor() = default;
  // Hands `job` over to be run once, later, on one of this executor's threads; or throws
  // (RejectedExecution when shut down), and then the job never runs. Thread-safe; never
  // runs the job on the calling thread.
  virtual void execute(Job job) = 0;
  // Whether the calling thread is one of this executor's threads.
  virtual bool ownsCurrentThread() const noexcept = 0;
};

}  // namespace platform
