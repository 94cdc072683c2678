// The nodes a task is made of, and what running them needs: each node's `start` begins
// one run of its task on an executor and returns the run's pending result at once.
// Nodes hold the nodes they are built on, never the reverse; a run keeps the nodes it
// still needs alive through its continuations.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "darezeva/util/either.h"
#include "darezeva/util/pending.h"
#include "platform/executor.h"

namespace darezeva::util {

template <class T>
class Task;

namespace task_detail {

class TaskNodeBase {
 public:
  virtual ~TaskNodeBase() = default;
};

// Drops a reference to a task node without recursing into the nodes it holds, so that
// releasing a long chain runs in bounded stack.
void releaseLater(std::shared_ptr<const TaskNodeBase> node) noexcept;

// The function of a task: starts one run on an executor. `self` owns this node.
template <class T>
class TaskNode : public TaskNodeBase {
 public:
  using Ptr = std::shared_ptr<const TaskNode>;
  virtual PendingPtr<T> start(const Ptr& self, platform::Executor& executor) const = 0;
};

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {
  using Value = T;
};

// A reference to a node that is released through releaseLater.
template <class T>
class NodeLink {
 public:
  explicit NodeLink(typename TaskNode<T>::Ptr node) : node_(std::move(node)) {}
  NodeLink(const NodeLink&) = delete;
  NodeLink& operator=(const NodeLink&) = delete;
  ~NodeLink() { releaseLater(std::move(node_)); }
  PendingPtr<T> start(platform::Executor& executor) const { return node_->start(node_, executor); }

 private:
  typename TaskNode<T>::Ptr node_;
};

// A point: the node holds its completed result, which every run hands out as a handle
// that shares the node's ownership (one allocation for both).
template <class T>
class CompletedNode final : public TaskNode<T> {
 public:
  explicit CompletedNode(T&& value) : result_(std::move(value)) {}
  PendingPtr<T> start(const typename TaskNode<T>::Ptr& self, platform::Executor&) const override {
    return PendingPtr<T>(self, &result_);
  }

 private:
  // Completed from the start: runs only read it (a continuation registered on it is
  // dispatched at once), or move its value once nothing else can reach the node.
  mutable PendingState<T> result_;
};

template <class T>
class FromEitherNode final : public TaskNode<T> {
 public:
  explicit FromEitherNode(Either<std::exception_ptr, T> outcome) : outcome_(std::move(outcome)) {}
  PendingPtr<T> start(const typename TaskNode<T>::Ptr&, platform::Executor&) const override {
    auto out = std::make_shared<PendingState<T>>();
    if (outcome_) {
      out->succeed(*outcome_);
    } else {
      out->fail(outcome_.error());
    }
    return out;
  }

 private:
  Either<std::exception_ptr, T> outcome_;
};

// A result completed by `work(out)` in a job handed to `executor`: a failure the work
// raises, or the executor's refusal of the job, fails it.
template <class T, class Work>
PendingPtr<T> handedOver(platform::Executor& executor, Work work) {
  auto out = std::make_shared<PendingState<T>>();
  try {
    executor.execute([out, work = std::move(work)] {
      try {
        work(out);
      } catch (...) {
        out->fail(std::current_exception());
      }
    });
  } catch (...) {
    out->fail(std::current_exception());
  }
  return out;
}

// `delay` (no pool: the run's executor) and `schedule` (its own pool).
template <class T, class F>
class DelayNode final : public TaskNode<T> {
 public:
  DelayNode(std::shared_ptr<platform::Executor> pool, F body)
      : pool_(std::move(pool)), body_(std::move(body)) {}
  PendingPtr<T> start(const typename TaskNode<T>::Ptr& self,
                      platform::Executor& executor) const override {
    return handedOver<T>(pool_ ? *pool_ : executor, [self](const PendingPtr<T>& out) {
      out->succeed(static_cast<const DelayNode&>(*self).body_());
    });
  }

 private:
  std::shared_ptr<platform::Executor> pool_;
  F body_;
};

// A step that completes `out` with the outcome of the result it is registered on.
template <class T>
struct ForwardStep {
  PendingPtr<T> out;
  void complete(const PendingState<T>& result) noexcept { completeFrom(*out, result); }
  void refused(std::exception_ptr failure) noexcept { out->fail(std::move(failure)); }
};

// `Sync::onExecutorThread`: the input started where the run is when that is one of the
// executor's own threads, else in a job handed to the executor.
template <class T>
class OwnThreadNode final : public TaskNode<T> {
 public:
  explicit OwnThreadNode(typename TaskNode<T>::Ptr input) : input_(std::move(input)) {}
  PendingPtr<T> start(const typename TaskNode<T>::Ptr& self,
                      platform::Executor& executor) const override {
    if (executor.ownsCurrentThread()) return input_.start(executor);
    return handedOver<T>(executor, [self, ex = &executor](const PendingPtr<T>& out) {
      PendingPtr<T> in = static_cast<const OwnThreadNode&>(*self).input_.start(*ex);
      if (in->isCompleted()) {
        completeFromOwned(*out, std::move(in));
      } else {
        whenComplete(std::move(in), nullptr, ForwardStep<T>{out});
      }
    });
  }

 private:
  NodeLink<T> input_;
};

// A node with one input: a run starts the input (through the run queue) and hands its
// outcome to `Derived::onInput(input, out, executor)` on the run's executor.
template <class T, class U, class Derived>
class ChainNode : public TaskNode<U> {
 public:
  explicit ChainNode(typename TaskNode<T>::Ptr input) : input_(std::move(input)) {}

  PendingPtr<U> start(const typename TaskNode<U>::Ptr& self,
                      platform::Executor& executor) const override {
    auto out = std::make_shared<PendingState<U>>();
    runSoon([step = Step{self, out, &executor}]() mutable {
      try {
        const auto& me = static_cast<const ChainNode&>(*step.self);
        PendingPtr<T> in = me.input_.start(*step.executor);
        // Already on the executor, a completed input needs no continuation.
        if (in->isCompleted() && runsOn(*step.executor)) {
          step.complete(*in);
        } else {
          whenComplete(std::move(in), step.executor, std::move(step));
        }
      } catch (...) {
        step.out->fail(std::current_exception());
      }
    });
    return out;
  }

 private:
  struct Step {
    typename TaskNode<U>::Ptr self;
    PendingPtr<U> out;
    platform::Executor* executor;
    void complete(const PendingState<T>& input) noexcept {
      static_cast<const Derived&>(*self).onInput(input, out, *executor);
    }
    void refused(std::exception_ptr failure) noexcept { out->fail(std::move(failure)); }
  };

  NodeLink<T> input_;
};

template <class T, class U, class F>
class MapNode final : public ChainNode<T, U, MapNode<T, U, F>> {
 public:
  MapNode(typename TaskNode<T>::Ptr input, F f)
      : ChainNode<T, U, MapNode>(std::move(input)), f_(std::move(f)) {}

  void onInput(const PendingState<T>& in, const PendingPtr<U>& out,
               platform::Executor&) const noexcept {
    if (!in.succeeded()) {
      out->fail(in.failure());
      return;
    }
    try {
      out->succeed(f_(in.value()));
    } catch (...) {
      out->fail(std::current_exception());
    }
  }

 private:
  F f_;
};

template <class T, class U, class F>
class FlatMapNode final : public ChainNode<T, U, FlatMapNode<T, U, F>> {
 public:
  FlatMapNode(typename TaskNode<T>::Ptr input, F f)
      : ChainNode<T, U, FlatMapNode>(std::move(input)), f_(std::move(f)) {}

  void onInput(const PendingState<T>& in, const PendingPtr<U>& out,
               platform::Executor& executor) const noexcept {
    if (!in.succeeded()) {
      out->fail(in.failure());
      return;
    }
    try {
      Task<U> next = f_(in.value());
      PendingPtr<U> result = next.node_->start(next.node_, executor);
      if (result->isCompleted()) {
        completeFromOwned(*out, std::move(result));
      } else {
        whenComplete(std::move(result), nullptr, ForwardStep<U>{out});
      }
    } catch (...) {
      out->fail(std::current_exception());
    }
  }

 private:
  F f_;
};

template <class T, class F>
class HandleNode final : public ChainNode<T, T, HandleNode<T, F>> {
 public:
  HandleNode(typename TaskNode<T>::Ptr input, F recover)
      : ChainNode<T, T, HandleNode>(std::move(input)), recover_(std::move(recover)) {}

  void onInput(const PendingState<T>& in, const PendingPtr<T>& out,
               platform::Executor&) const noexcept {
    if (in.succeeded()) {
      out->succeed(in.value());
      return;
    }
    try {
      std::optional<T> recovered = recover_(in.failure());
      if (recovered) {
        out->succeed(std::move(*recovered));
      } else {
        out->fail(in.failure());
      }
    } catch (...) {
      out->fail(std::current_exception());
    }
  }

 private:
  F recover_;
};

// The collection point of one gathered run: a slot per input and a count of the
// inputs still missing; the first failure completes the result.
template <class T>
struct GatherState {
  GatherState(std::size_t n, PendingPtr<std::vector<T>> out)
      : slots(n), remaining(n), out(std::move(out)) {}

  void arrive(std::size_t index, const PendingState<T>& input) noexcept {
    if (!input.succeeded()) {
      out->fail(input.failure());
      return;
    }
    try {
      slots[index].emplace(input.value());
      finish();
    } catch (...) {
      out->fail(std::current_exception());
    }
  }
  // The same for an input held by the caller alone, whose value is moved.
  void arriveOwned(std::size_t index, PendingPtr<T>&& input) noexcept {
    if (input.use_count() != 1 || !input->succeeded()) {
      arrive(index, *input);
      return;
    }
    try {
      slots[index].emplace(input->takeValue());
      finish();
    } catch (...) {
      out->fail(std::current_exception());
    }
  }
  // Once every slot is filled, completes `out` with their values.
  void finish() {
    if (remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::vector<T> values;
    values.reserve(slots.size());
    for (auto& slot : slots) values.push_back(std::move(*slot));
    out->succeed(std::move(values));
  }

  std::vector<std::optional<T>> slots;
  std::atomic<std::size_t> remaining;
  PendingPtr<std::vector<T>> out;
};

template <class T>
class GatherNode final : public TaskNode<std::vector<T>> {
 public:
  explicit GatherNode(std::vector<Task<T>> inputs) : inputs_(std::move(inputs)) {}
  PendingPtr<std::vector<T>> start(const typename TaskNode<std::vector<T>>::Ptr& self,
                                   platform::Executor& executor) const override {
    auto out = std::make_shared<PendingState<std::vector<T>>>();
    if (inputs_.empty()) {
      out->succeed({});
      return out;
    }
    runSoon([self, out, ex = &executor] {
      try {
        const auto& inputs = static_cast<const GatherNode&>(*self).inputs_;
        auto state = std::make_shared<GatherState<T>>(inputs.size(), out);
        for (std::size_t i = 0; i < inputs.size(); ++i) startInto(inputs[i], i, state, *ex);
      } catch (...) {
        out->fail(std::current_exception());
      }
    });
    return out;
  }

  // Starts `input`, whose value is the `index`-th of `state`'s: handed in at once when it
  // completes where it starts, else when it completes.
  static void startInto(const Task<T>& input, std::size_t index,
                        const std::shared_ptr<GatherState<T>>& state,
                        platform::Executor& executor) {
    PendingPtr<T> in = input.node_->start(input.node_, executor);
    if (in->isCompleted()) {
      state->arriveOwned(index, std::move(in));
    } else {
      whenComplete(std::move(in), nullptr, Arrival{state, index});
    }
  }

 private:
  struct Arrival {
    std::shared_ptr<GatherState<T>> state;
    std::size_t index;
    void complete(const PendingState<T>& input) noexcept { state->arrive(index, input); }
    void refused(std::exception_ptr failure) noexcept { state->out->fail(std::move(failure)); }
  };

  std::vector<Task<T>> inputs_;
};

// A gather whose inputs are started by the thread that starts it and by up to `helpers`
// jobs handed to the run's executor, each taking the next input nobody has taken yet
// until none is left: the inputs that complete where they start run side by side, and a
// helper that gets a thread late finds less to do, or nothing. The jobs are handed over
// before the starting thread takes its first input.
template <class T>
class SpreadGatherNode final : public TaskNode<std::vector<T>> {
 public:
  SpreadGatherNode(std::vector<Task<T>> inputs, std::size_t helpers)
      : inputs_(std::move(inputs)), helpers_(helpers) {}
  PendingPtr<std::vector<T>> start(const typename TaskNode<std::vector<T>>::Ptr& self,
                                   platform::Executor& executor) const override {
    auto out = std::make_shared<PendingState<std::vector<T>>>();
    if (inputs_.empty()) {
      out->succeed({});
      return out;
    }
    runSoon([self, out, ex = &executor] {
      std::shared_ptr<Run> run;
      try {
        const auto& me = static_cast<const SpreadGatherNode&>(*self);
        run = std::make_shared<Run>(self, me.inputs_.size(), out);
        // Never more helpers than inputs besides the one this thread takes first.
        const std::size_t helpers = std::min(me.helpers_, me.inputs_.size() - 1);
        for (std::size_t h = 0; h < helpers; ++h) {
          ex->execute([run, ex] { run->take(*ex); });
        }
      } catch (...) {
        // A refused or failed hand-off fails the result, as a refused delay would; the
        // inputs are started all the same, here.
        out->fail(std::current_exception());
        if (!run) return;
      }
      run->take(*ex);
    });
    return out;
  }

 private:
  struct Run {
    Run(typename TaskNode<std::vector<T>>::Ptr self, std::size_t n,
        PendingPtr<std::vector<T>> out)
        : self(std::move(self)), gathered(std::make_shared<GatherState<T>>(n, std::move(out))) {}

    // Starts inputs until every one has been taken.
    void take(platform::Executor& executor) noexcept {
      const auto& inputs = static_cast<const SpreadGatherNode&>(*self).inputs_;
      for (;;) {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= inputs.size()) return;
        try {
          GatherNode<T>::startInto(inputs[i], i, gathered, executor);
        } catch (...) {
          gathered->out->fail(std::current_exception());
        }
      }
    }

    typename TaskNode<std::vector<T>>::Ptr self;
    std::shared_ptr<GatherState<T>> gathered;
    std::atomic<std::size_t> next{0};
  };

  std::vector<Task<T>> inputs_;
  std::size_t helpers_;
};

// A blocked thread and the signal that releases it, shared with the continuation that
// gives the signal.
class Waiter {
 public:
  void wake() noexcept;
  void wait() noexcept;

  // The step that wakes the waiter when the result it is registered on completes.
  struct Wake {
    std::shared_ptr<Waiter> waiter;
    template <class State>
    void complete(const State&) noexcept {
      waiter->wake();
    }
    void refused(std::exception_ptr) noexcept { waiter->wake(); }
  };

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool done_ = false;
};

// "function@" and the identity in hexadecimal.
std::string printedFunction(const void* identity);
// Raises BlockingRunRefused for the calling thread.
[[noreturn]] void refuseBlockingRun();

}  // namespace task_detail

}  // namespace darezeva::util
