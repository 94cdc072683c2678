// Tasks: immutable descriptions of asynchronous work, run on an executor.
//
// Running a task (`future`, `unsafeRun`) calls its function on the calling thread, which
// only starts the work and returns a pending result (pending.h). `delay` bodies and every
// function given to `map`, `flatMap` and `handle` run on the run's executor; nothing
// ever blocks one of its threads waiting for another task, so any number of concurrent
// runs share a pool without deadlock. Only `unsafeRun` waits, on its caller's thread.
// `unsafeRunJoining` waits too, its caller's thread taking part in the run until the run
// has to wait for work elsewhere: a run whose steps all complete at once never leaves it.
//
// Every failure raised inside a task, whatever its type, is captured into the pending
// result of its stage and passed on unchanged (the same std::exception_ptr); `unsafeRun`
// rethrows that very object. (No failure is converted or left uncaught: this system
// has no class of failures that must bypass a task.)
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "darezeva/util/either.h"
#include "darezeva/util/pending.h"
#include "darezeva/util/task_nodes.h"
#include "platform/executor.h"

namespace darezeva::util {

// The refusal of a blocking run on a thread of the executor it would wait for.
class BlockingRunRefused : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A description of work yielding a T, started each time it is run. Immutable and safe
// to share and to run from several threads at once. T must be copyable: one run's
// value may be handed to several continuations.
template <class T>
class Task {
 public:
  using Value = T;

  // A task whose every run returns one pending result, completed with `value` now.
  static Task point(T value) {
    return Task(std::make_shared<task_detail::CompletedNode<T>>(std::move(value)));
  }
  // A task that submits `body` (a callable returning T) to the run's executor; the body
  // is evaluated there once per run, never when the task is built.
  template <class F>
  static Task delay(F body) {
    return Task(std::make_shared<task_detail::DelayNode<T, F>>(nullptr, std::move(body)));
  }
  // A task whose every run fails with `failure` (which must not be null).
  static Task fail(std::exception_ptr failure) {
    if (!failure) throw std::invalid_argument("Task::fail needs a failure");
    return fromEither(std::unexpected(std::move(failure)));
  }
  // A task whose runs fail with the error side or succeed with the value side.
  static Task fromEither(Either<std::exception_ptr, T> outcome) {
    return Task(std::make_shared<task_detail::FromEitherNode<T>>(std::move(outcome)));
  }
  // A task that submits `body` to `pool`, whatever executor the run is given.
  template <class F>
  static Task schedule(std::shared_ptr<platform::Executor> pool, F body) {
    return Task(std::make_shared<task_detail::DelayNode<T, F>>(std::move(pool), std::move(body)));
  }

  // A task of f(value), f running on the run's executor; failures pass without calling f.
  template <class F, class U = std::decay_t<std::invoke_result_t<const F&, const T&>>>
  Task<U> map(F f) const {
    return Task<U>(std::make_shared<task_detail::MapNode<T, U, F>>(node_, std::move(f)));
  }
  // A task that runs the task f(value) (f returns a Task) with the same executor.
  template <class F, class R = std::decay_t<std::invoke_result_t<const F&, const T&>>>
  requires task_detail::IsTask<R>::value R flatMap(F f)
  const {
    using U = typename task_detail::IsTask<R>::Value;
    return Task<U>(std::make_shared<task_detail::FlatMapNode<T, U, F>>(node_, std::move(f)));
  }
  // A task that recovers failures: `recover(failure)` returns std::optional<T>, a value
  // to succeed with or nothing to let the same failure pass.
  template <class F>
  Task handle(F recover) const {
    return Task(std::make_shared<task_detail::HandleNode<T, F>>(node_, std::move(recover)));
  }
  // A task that never fails because of this one: the failure or the value as an Either.
  Task<Either<std::exception_ptr, T>> attempt() const {
    using R = Either<std::exception_ptr, T>;
    return map([](const T& value) { return R(value); })
        .handle([](const std::exception_ptr& failure) -> std::optional<R> {
          return std::unexpected(failure);
        });
  }

  // Starts a run on `executor` and returns its pending result without waiting. The
  // executor must outlive the run, including the work that a failed gather leaves
  // running (the resolver's pools are never destroyed).
  [[nodiscard]] Pending<T> future(platform::Executor& executor) const {
    return Pending<T>(node_->start(node_, executor));
  }
  // Runs on `executor` and waits, without a time limit, for the value; a failed run
  // rethrows the very failure object. Raises BlockingRunRefused, running nothing, when
  // called on one of the executor's own threads, or in a step that a thread taking part
  // in a run on it runs (unsafeRunJoining).
  T unsafeRun(platform::Executor& executor) const { return awaited(executor, false); }
  // unsafeRun, the calling thread counting as one of the executor's threads until the
  // run's start returns: the steps that the start reaches, which unsafeRun would hand to
  // the executor, run here at once. `delay` bodies and the tasks of
  // Sync::onExecutorThread still go to the executor, and what continues from work
  // completed on another thread runs there; only for that does the caller wait.
  T unsafeRunJoining(platform::Executor& executor) const { return awaited(executor, true); }

  // Tasks are equal when they hold the very same function.
  friend bool operator==(const Task& a, const Task& b) noexcept { return a.node_ == b.node_; }
  std::int32_t hashCode() const noexcept {
    return static_cast<std::int32_t>(std::hash<const void*>{}(node_.get()));
  }
  // "Task(function@<identity>)".
  std::string toString() const { return "Task(" + task_detail::printedFunction(node_.get()) + ")"; }

 private:
  template <class>
  friend class Task;
  template <class, class, class>
  friend class task_detail::FlatMapNode;
  template <class>
  friend class task_detail::GatherNode;
  friend class Sync;

  explicit Task(typename task_detail::TaskNode<T>::Ptr node) : node_(std::move(node)) {}

  T awaited(platform::Executor& executor, bool joining) const {
    if (task_detail::runsOn(executor)) task_detail::refuseBlockingRun();
    task_detail::PendingPtr<T> result;
    std::exception_ptr startFailure;
    const auto start = [&] {
      try {
        result = node_->start(node_, executor);
      } catch (...) {
        startFailure = std::current_exception();
      }
    };
    if (joining) {
      task_detail::runJoining(executor, start);
    } else {
      task_detail::runIsolated(start);
    }
    if (startFailure) std::rethrow_exception(startFailure);
    if (!result->isCompleted()) {
      auto waiter = std::make_shared<task_detail::Waiter>();
      task_detail::whenComplete(result, nullptr, task_detail::Waiter::Wake{waiter});
      waiter->wait();
    }
    if (!result->succeeded()) std::rethrow_exception(result->failure());
    return result->value();
  }

  typename task_detail::TaskNode<T>::Ptr node_;
};

}  // namespace darezeva::util
