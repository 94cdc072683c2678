// The outcome of one run of a task: completed exactly once, with a value or a failure,
// and accepting continuations before or after that.
//
// Stack safety: completing a result runs its continuations, which may complete further
// results, and starting a task starts the tasks it is built on. Both go through a
// per-thread run queue (`runSoon`): work is done directly while the thread's nesting
// stays shallow and is queued once it gets deep, the queue being drained by the
// outermost call on that thread. Long chains of any shape therefore run in bounded
// stack.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/executor.h"

namespace darezeva::util {

namespace task_detail {

// The run queue of the calling thread (see the file comment).
struct RunQueue;
RunQueue& runQueue() noexcept;
// Whether `runSoon` may run work directly: true, after entering one level, while the
// nesting is shallow; false when the work must be queued.
bool enterDirect(RunQueue& queue) noexcept;
// Leaves a level entered by enterDirect, draining the queue when it was the outermost.
void leaveDirect(RunQueue& queue) noexcept;
void enqueue(RunQueue& queue, platform::Executor::Job job);

// Runs `work` on the calling thread, now or before the outermost pending `runSoon` of
// this thread returns. `work` must own what it uses and must not raise.
template <class F>
void runSoon(F&& work) {
  RunQueue& queue = runQueue();
  if (enterDirect(queue)) {
    work();
    leaveDirect(queue);
  } else {
    enqueue(queue, platform::Executor::Job(std::forward<F>(work)));
  }
}

// Runs `work` and everything it queues on a fresh run queue of this thread, leaving the
// work already queued by enclosing calls untouched; for a caller that is about to block.
void runIsolated(platform::Executor::Job work);
// runIsolated, the calling thread taking part in the runs on `executor` meanwhile (see
// runsOn).
void runJoining(const platform::Executor& executor, platform::Executor::Job work);
// Whether the calling thread runs the steps meant for `executor` itself: it is one of the
// executor's threads, or it takes part in a run on it (runJoining).
bool runsOn(const platform::Executor& executor) noexcept;

// A continuation registered on a pending result, with the executor it runs on (null:
// directly on the thread that completes the result).
class Continuation {
 public:
  virtual ~Continuation() = default;
  // Runs once, after the source completed.
  virtual void run() noexcept = 0;
  // Runs instead of `run` when the executor refused the continuation.
  virtual void refused(std::exception_ptr failure) noexcept = 0;

  platform::Executor* executor = nullptr;
  Continuation* next = nullptr;
};

// Hands a continuation of a completed result to its executor: directly (through the run
// queue) when it has none or when the calling thread runs its executor's steps (runsOn),
// else submitted; a refusal becomes `refused`. Frees the continuation after it ran.
void dispatch(Continuation* continuation) noexcept;

// Marks a completed result's continuation list; never dereferenced.
inline constinit char completedTag = 0;
inline Continuation* completedMark() noexcept {
  return reinterpret_cast<Continuation*>(&completedTag);
}

// The state of one pending result. Lock-free: the continuation list is a stack whose
// head becomes the completed mark when the outcome is published.
template <class T>
class PendingState {
 public:
  PendingState() = default;
  explicit PendingState(T value) : value_(std::move(value)) {
    claimed_.store(true, std::memory_order_relaxed);
    head_.store(completedMark(), std::memory_order_relaxed);
  }
  PendingState(const PendingState&) = delete;
  PendingState& operator=(const PendingState&) = delete;

  // Completes with a value or a failure; false (changing nothing) when already completed.
  bool succeed(T value) {
    if (claimed_.exchange(true, std::memory_order_acq_rel)) return false;
    try {
      value_.emplace(std::move(value));
    } catch (...) {
      // A value that cannot be stored still completes the result.
      failure_ = std::current_exception();
    }
    publish();
    return true;
  }
  bool fail(std::exception_ptr failure) {
    if (claimed_.exchange(true, std::memory_order_acq_rel)) return false;
    failure_ = std::move(failure);
    publish();
    return true;
  }

  bool isCompleted() const noexcept {
    return head_.load(std::memory_order_acquire) == completedMark();
  }
  // After completion: the value (when it succeeded) or the failure.
  bool succeeded() const noexcept { return value_.has_value(); }
  const T& value() const noexcept { return *value_; }
  // The value moved out, for the one owner of a result that succeeded: nothing else can
  // read it any more.
  T takeValue() noexcept(std::is_nothrow_move_constructible_v<T>) { return std::move(*value_); }
  const std::exception_ptr& failure() const noexcept { return failure_; }

  // Takes ownership of `continuation` and dispatches it once this result is completed
  // (at once when it already is).
  void subscribe(Continuation* continuation) noexcept {
    Continuation* head = head_.load(std::memory_order_acquire);
    for (;;) {
      if (head == completedMark()) {
        dispatch(continuation);
        return;
      }
      continuation->next = head;
      if (head_.compare_exchange_weak(head, continuation, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
        return;
      }
    }
  }

 private:
  void publish() noexcept {
    Continuation* list = head_.exchange(completedMark(), std::memory_order_acq_rel);
    // The stack holds the latest registration first; run them in registration order.
    Continuation* ordered = nullptr;
    while (list != nullptr) {
      Continuation* next = list->next;
      list->next = ordered;
      ordered = list;
      list = next;
    }
    while (ordered != nullptr) dispatch(std::exchange(ordered, ordered->next));
  }

  std::atomic<Continuation*> head_{nullptr};
  std::atomic<bool> claimed_{false};
  std::optional<T> value_;
  std::exception_ptr failure_;
};

template <class T>
using PendingPtr = std::shared_ptr<PendingState<T>>;

// A continuation that keeps its source alive and hands it to `step.complete(source)`
// once it is completed; a refusal of its executor calls `step.refused(failure)`.
template <class T, class Step>
class StepContinuation final : public Continuation {
 public:
  StepContinuation(PendingPtr<T>&& source, Step&& step)
      : source_(std::move(source)), step_(std::move(step)) {}
  void run() noexcept override { step_.complete(*source_); }
  void refused(std::exception_ptr failure) noexcept override { step_.refused(std::move(failure)); }

 private:
  PendingPtr<T> source_;
  Step step_;
};

// Registers `step` on `source`, to run on `executor` (null: where the completion
// happens). Raises only when the continuation cannot be allocated, `step` then being
// left as it was.
template <class T, class Step>
void whenComplete(PendingPtr<T> source, platform::Executor* executor, Step&& step) {
  PendingState<T>* state = source.get();
  auto* c = new StepContinuation<T, std::decay_t<Step>>(std::move(source), std::move(step));
  c->executor = executor;
  // The continuation may run, and release the source, before this call returns.
  state->subscribe(c);
}

// Completes `target` with `source`'s outcome (which must be completed).
template <class T>
void completeFrom(PendingState<T>& target, const PendingState<T>& source) {
  if (source.succeeded()) {
    target.succeed(source.value());
  } else {
    target.fail(source.failure());
  }
}

// The same for a `source` held by the caller alone: its value is moved instead of copied
// (no other owner can read it, and results are never reached but through their owners).
template <class T>
void completeFromOwned(PendingState<T>& target, PendingPtr<T>&& source) {
  if (source.use_count() == 1 && source->succeeded()) {
    target.succeed(source->takeValue());
    return;
  }
  completeFrom(target, *source);
}

}  // namespace task_detail

// A handle to the pending result of one run of a task. Thread-safe.
template <class T>
class Pending {
 public:
  explicit Pending(task_detail::PendingPtr<T> state) : state_(std::move(state)) {}

  bool isCompleted() const noexcept { return state_->isCompleted(); }
  // After completion: whether it holds a value, the value, or the failure.
  bool succeeded() const noexcept { return isCompleted() && state_->succeeded(); }
  const T& value() const noexcept { return state_->value(); }
  const std::exception_ptr& failure() const noexcept { return state_->failure(); }
  // Whether both handles refer to one pending result.
  bool isSameInstance(const Pending& other) const noexcept { return state_ == other.state_; }

 private:
  task_detail::PendingPtr<T> state_;
};

}  // namespace darezeva::util
