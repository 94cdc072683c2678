#include "darezeva/util/task.h"

#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/thread_name.h"

namespace darezeva::util::task_detail {

namespace {

// Nesting levels a thread runs directly before it queues: deep enough that ordinary
// tasks never queue, shallow enough for any thread's stack (sanitizers included).
constexpr int kMaxDirectDepth = 48;

}  // namespace

// The queued jobs are taken from `next` on; a vector, unlike a deque, costs nothing until
// a job is queued, and most queues never get one.
struct RunQueue {
  int depth = 0;
  bool draining = false;
  std::size_t next = 0;
  std::vector<platform::Executor::Job> jobs;
};

RunQueue& runQueue() noexcept {
  thread_local RunQueue queue;
  return queue;
}

bool enterDirect(RunQueue& queue) noexcept {
  if (queue.depth >= kMaxDirectDepth) return false;
  ++queue.depth;
  return true;
}

void leaveDirect(RunQueue& queue) noexcept {
  --queue.depth;
  if (queue.depth != 0 || queue.draining) return;
  queue.draining = true;
  while (queue.next < queue.jobs.size()) {
    platform::Executor::Job job = std::move(queue.jobs[queue.next++]);
    // The slots already taken go once they are the greater part, so a long drain keeps
    // only what is still queued.
    if (queue.next >= 64 && queue.next * 2 >= queue.jobs.size()) {
      queue.jobs.erase(queue.jobs.begin(),
                       queue.jobs.begin() + static_cast<std::ptrdiff_t>(queue.next));
      queue.next = 0;
    }
    ++queue.depth;
    job();
    --queue.depth;
  }
  queue.jobs.clear();
  queue.next = 0;
  queue.draining = false;
}

void enqueue(RunQueue& queue, platform::Executor::Job job) { queue.jobs.push_back(std::move(job)); }

void runIsolated(platform::Executor::Job work) {
  RunQueue& queue = runQueue();
  RunQueue saved = std::move(queue);
  queue = RunQueue();
  runSoon(std::move(work));
  queue = std::move(saved);
}

namespace {

// The executor whose runs the calling thread takes part in, if any.
thread_local const platform::Executor* joinedExecutor = nullptr;

}  // namespace

void runJoining(const platform::Executor& executor, platform::Executor::Job work) {
  struct Restore {
    const platform::Executor* previous;
    ~Restore() { joinedExecutor = previous; }
  } restore{std::exchange(joinedExecutor, &executor)};
  runIsolated(std::move(work));
}

bool runsOn(const platform::Executor& executor) noexcept {
  return joinedExecutor == &executor || executor.ownsCurrentThread();
}

void dispatch(Continuation* continuation) noexcept {
  platform::Executor* executor = continuation->executor;
  const auto run = [continuation] {
    continuation->run();
    delete continuation;
  };
  if (executor == nullptr || runsOn(*executor)) {
    runSoon(run);
    return;
  }
  try {
    executor->execute(run);
  } catch (...) {
    continuation->refused(std::current_exception());
    delete continuation;
  }
}

namespace {

struct Releaser {
  bool releasing = false;
  std::vector<std::shared_ptr<const TaskNodeBase>> pending;
};

}  // namespace

void releaseLater(std::shared_ptr<const TaskNodeBase> node) noexcept {
  thread_local Releaser releaser;
  if (releaser.releasing) {
    releaser.pending.push_back(std::move(node));
    return;
  }
  releaser.releasing = true;
  node.reset();
  while (!releaser.pending.empty()) {
    std::shared_ptr<const TaskNodeBase> next = std::move(releaser.pending.back());
    releaser.pending.pop_back();
    next.reset();
  }
  releaser.releasing = false;
}

void Waiter::wake() noexcept {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  // Notified once the lock is let go, so that the woken thread does not wake only to wait
  // for it. The step that wakes holds this waiter, so it outlives the call.
  woken_.notify_all();
}

void Waiter::wait() noexcept {
  std::unique_lock lock(mutex_);
  woken_.wait(lock, [this] { return done_; });
}

std::string printedFunction(const void* identity) {
  char text[32];
  std::snprintf(text, sizeof text, "function@%jx",
                static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(identity)));
  return text;
}

void refuseBlockingRun() {
  throw BlockingRunRefused("a task cannot be run and awaited on thread \"" +
                           platform::currentThreadName() +
                           "\", one of the threads it runs on: the wait could block the work "
                           "it waits for");
}

}  // namespace darezeva::util::task_detail
