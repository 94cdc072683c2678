// The operation set through which generic resolver code builds tasks, and its single
// instance. Every operation only builds a task; nothing runs until the task is run.
#pragma once

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "darezeva/util/task.h"
#include "platform/thread_pool.h"

namespace darezeva::util {

class Sync {
 public:
  template <class T>
  Task<std::decay_t<T>> point(T&& value) const {
    return Task<std::decay_t<T>>::point(std::forward<T>(value));
  }
  // `task.flatMap(f)`.
  template <class T, class F>
  auto bind(const Task<T>& task, F f) const {
    return task.flatMap(std::move(f));
  }
  template <class T, class F>
  auto map(const Task<T>& task, F f) const {
    return task.map(std::move(f));
  }
  // A task that starts every task of `tasks`, in order, on the run's executor and
  // yields their values in input order once all succeeded. It fails as soon as one
  // fails, with the first failure; the others are neither cancelled nor awaited.
  template <class T>
  Task<std::vector<T>> gather(std::vector<Task<T>> tasks) const {
    return Task<std::vector<T>>(std::make_shared<task_detail::GatherNode<T>>(std::move(tasks)));
  }
  // gather, the tasks being started by the thread that starts the run's gather and by up
  // to `helpers` jobs handed to the run's executor alongside it, each thread taking the
  // next task not started yet (so in input order, but not one after another). Each task
  // is started once; the values are in input order; the first failure fails it, and so
  // does a refused hand-off, every task being started all the same. With no helpers it
  // is gather.
  template <class T>
  Task<std::vector<T>> gatherSpread(std::vector<Task<T>> tasks, std::size_t helpers) const {
    if (helpers == 0) return gather(std::move(tasks));
    return Task<std::vector<T>>(
        std::make_shared<task_detail::SpreadGatherNode<T>>(std::move(tasks), helpers));
  }
  // Task<T>::delay(body), T being what `body` returns.
  template <class F, class T = std::decay_t<std::invoke_result_t<const F&>>>
  Task<T> delay(F body) const {
    return Task<T>::delay(std::move(body));
  }
  template <class T>
  Task<T> fromAttempt(Either<std::exception_ptr, T> outcome) const {
    return Task<T>::fromEither(std::move(outcome));
  }
  template <class T, class F>
  Task<T> handle(const Task<T>& task, F recover) const {
    return task.handle(std::move(recover));
  }
  template <class T>
  Task<Either<std::exception_ptr, T>> attempt(const Task<T>& task) const {
    return task.attempt();
  }
  // `task` started on one of the run's executor's own threads: where the run is when it
  // is on one, else (on a thread that only takes part in the run, see
  // Task::unsafeRunJoining) after one hand-off to the executor. For work that fans out
  // over the executor from where it starts.
  template <class T>
  Task<T> onExecutorThread(const Task<T>& task) const {
    return Task<T>(std::make_shared<task_detail::OwnThreadNode<T>>(task.node_));
  }
  template <class F, class T = std::decay_t<std::invoke_result_t<const F&>>>
  Task<T> schedule(std::shared_ptr<platform::Executor> pool, F body) const {
    return Task<T>::schedule(std::move(pool), std::move(body));
  }

  // The resolver's fixed pool of `size` daemon threads (the download engine's pool).
  [[nodiscard]] static std::shared_ptr<platform::ThreadPool> fixedThreadPool(int size) {
    return platform::fixedThreadPool(size);
  }
};

struct PlatformTaskCompanion {
  // The one instance of the operation set, for Task.
  static constexpr Sync TaskSyncInstance{};
};

}  // namespace darezeva::util
