#include "darezeva/util/task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/util/sync.h"
#include "platform/thread_name.h"
#include "platform/thread_pool.h"
#include "tests/support/counting_executor.h"

namespace darezeva::util {
namespace {

using namespace std::chrono_literals;
using testing::Each;
using testing::StartsWith;

// The address of the object a failure holds, to tell the very same failure from an
// equal copy.
const void* objectOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return &e;
  }
}

// Runs `task` and returns the address of the failure it raises (null when it succeeds).
template <class T>
const void* failureOfRun(const Task<T>& task, platform::Executor& executor) {
  try {
    (void)task.unsafeRun(executor);
  } catch (const std::exception& e) {
    return &e;
  }
  return nullptr;
}

std::exception_ptr failureNamed(const std::string& message) {
  return std::make_exception_ptr(std::runtime_error(message));
}

// A one-shot gate that task bodies wait on until the test opens it.
class Gate {
 public:
  void open() { promise_.set_value(); }
  void wait() const { future_.wait(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

class TaskTest : public testing::Test {
 protected:
  platform::ThreadPool pool_{4, platform::ThreadFactory("exec"), 1min};
};

TEST_F(TaskTest, DelayEvaluatesItsBodyOncePerRunAndNeverWhenOnlyBuilt) {
  auto count = std::make_shared<std::atomic<int>>(0);
  {
    auto unused = Task<int>::delay([count] { return ++*count; });
  }
  auto task = Task<int>::delay([count] { return ++*count; });
  EXPECT_EQ(*count, 0);
  EXPECT_EQ(task.unsafeRun(pool_), 1);
  EXPECT_EQ(task.unsafeRun(pool_), 2);
}

TEST_F(TaskTest, PointReturnsTheSameCompletedResultOnEveryRun) {
  auto task = Task<std::string>::point("x");
  Pending<std::string> first = task.future(pool_);
  Pending<std::string> second = task.future(pool_);
  EXPECT_TRUE(first.isCompleted());
  EXPECT_TRUE(first.isSameInstance(second));
  EXPECT_EQ(first.value(), "x");
  EXPECT_EQ(task.unsafeRun(pool_), "x");
}

TEST_F(TaskTest, FailAndFromEitherCompleteAtOnce) {
  const std::exception_ptr failure = failureNamed("given");
  EXPECT_EQ(failureOfRun(Task<int>::fail(failure), pool_), objectOf(failure));
  EXPECT_EQ(failureOfRun(Task<int>::fromEither(std::unexpected(failure)), pool_),
            objectOf(failure));
  EXPECT_EQ(Task<int>::fromEither(7).unsafeRun(pool_), 7);
  // Unlike point, each run makes its own result.
  auto failing = Task<int>::fail(failure);
  EXPECT_FALSE(failing.future(pool_).isSameInstance(failing.future(pool_)));
  EXPECT_THROW(Task<int>::fail(nullptr), std::invalid_argument);
}

TEST_F(TaskTest, MapPassesAFailureOnWithoutCallingTheFunction) {
  const std::exception_ptr failure = failureNamed("before");
  std::atomic<bool> called{false};
  auto task = Task<int>::fail(failure).map([&](int v) {
    called = true;
    return v + 1;
  });
  EXPECT_EQ(failureOfRun(task, pool_), objectOf(failure));
  EXPECT_FALSE(called);
}

TEST_F(TaskTest, MapAndFlatMapRunTheirFunctionsOnTheExecutor) {
  auto task =
      Task<int>::point(1)
          .map([](int v) { return std::pair(v, platform::currentThreadName()); })
          .flatMap([](const std::pair<int, std::string>& p) {
            return Task<std::vector<std::string>>::point({p.second, platform::currentThreadName()});
          });
  const std::vector<std::string> names = task.unsafeRun(pool_);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_THAT(names[0], StartsWith("exec-thread-"));
  EXPECT_THAT(names[1], StartsWith("exec-thread-"));
}

TEST_F(TaskTest, FlatMapFailsWithTheFailureOfTheReturnedTaskOrOfTheFunction) {
  const std::exception_ptr inner = failureNamed("inner");
  auto failingTask = Task<int>::point(1).flatMap([&](int) { return Task<int>::fail(inner); });
  EXPECT_EQ(failureOfRun(failingTask, pool_), objectOf(inner));

  const std::exception_ptr raised = failureNamed("raised");
  auto raising =
      Task<int>::point(1).flatMap([&](int) -> Task<int> { std::rethrow_exception(raised); });
  EXPECT_EQ(failureOfRun(raising, pool_), objectOf(raised));

  auto chained =
      Task<int>::point(2).flatMap([](int v) { return Task<int>::delay([v] { return v * 10; }); });
  EXPECT_EQ(chained.unsafeRun(pool_), 20);
}

TEST_F(TaskTest, HandleRecoversDeclinesOrFailsWithTheRecoveryFailure) {
  const std::exception_ptr failure = failureNamed("handled");
  auto failing = Task<int>::delay([]() -> int { throw std::out_of_range("no such thing"); });
  const auto recoverOutOfRange = [](const std::exception_ptr& e) -> std::optional<int> {
    try {
      std::rethrow_exception(e);
    } catch (const std::out_of_range&) {
      return -1;
    } catch (...) {
      return std::nullopt;
    }
  };
  EXPECT_EQ(failing.handle(recoverOutOfRange).unsafeRun(pool_), -1);

  auto declined = Task<int>::fail(failure).handle(recoverOutOfRange);
  EXPECT_EQ(failureOfRun(declined, pool_), objectOf(failure));

  const std::exception_ptr second = failureNamed("second");
  auto raising = Task<int>::fail(failure).handle(
      [&](const std::exception_ptr&) -> std::optional<int> { std::rethrow_exception(second); });
  EXPECT_EQ(failureOfRun(raising, pool_), objectOf(second));

  std::atomic<bool> called{false};
  auto untouched = Task<int>::point(5).handle([&](const std::exception_ptr&) {
    called = true;
    return std::optional<int>(0);
  });
  EXPECT_EQ(untouched.unsafeRun(pool_), 5);
  EXPECT_FALSE(called);
}

TEST_F(TaskTest, AttemptHoldsTheFailureOnTheErrorSideOrTheValue) {
  const std::exception_ptr failure = failureNamed("attempted");
  const auto failed = Task<int>::fail(failure).attempt().unsafeRun(pool_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(objectOf(failed.error()), objectOf(failure));
  const auto succeeded = Task<int>::point(3).attempt().unsafeRun(pool_);
  ASSERT_TRUE(succeeded.has_value());
  EXPECT_EQ(*succeeded, 3);
}

TEST_F(TaskTest, UnsafeRunRaisesExactlyTheFailureGivenToFail) {
  const std::exception_ptr failure = std::make_exception_ptr(std::logic_error("exactly this"));
  try {
    (void)Task<int>::fail(failure).unsafeRun(pool_);
    FAIL() << "no failure";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(static_cast<const void*>(&e), objectOf(failure));
    EXPECT_STREQ(e.what(), "exactly this");
  }
}

TEST_F(TaskTest, ScheduleRunsItsBodyOnItsOwnPool) {
  auto own = std::make_shared<platform::ThreadPool>(1, platform::ThreadFactory("own"), 1min);
  auto task = Task<std::string>::schedule(own, [] {
                return platform::currentThreadName();
              }).map([](const std::string& bodyThread) {
    return bodyThread + " then " + platform::currentThreadName();
  });
  EXPECT_THAT(task.unsafeRun(pool_), testing::MatchesRegex("own-thread-1 then exec-thread-[0-9]+"));
}

// A value that counts its copies; moves are free.
struct Copied {
  static inline std::atomic<int> copies{0};
  Copied() = default;
  Copied(const Copied&) { ++copies; }
  Copied(Copied&&) noexcept = default;
  Copied& operator=(const Copied&) {
    ++copies;
    return *this;
  }
  Copied& operator=(Copied&&) noexcept = default;
};

// The copies made by a run of `task`, read on the executor before the run's value is
// handed out (which copies it once more).
template <class T>
int copiesOfRun(const Task<T>& task, platform::Executor& executor) {
  return Task<int>::point(0)
      .flatMap([task](int) {
        const int before = Copied::copies;
        return task.map([before](const T&) { return Copied::copies - before; });
      })
      .unsafeRun(executor);
}

TEST_F(TaskTest, AResultThatOnlyItsStepHoldsIsMovedOnNotCopied) {
  const Sync& sync = PlatformTaskCompanion::TaskSyncInstance;
  // Values made afresh by each run: nothing else holds them.
  const auto made = [] { return Task<int>::point(0).map([](int) { return Copied(); }); };
  struct Case {
    const char* name;
    std::function<int()> copies;
    int expected;
  } cases[] = {
      {"a flatMap's task completed at once",
       [&] { return copiesOfRun(Task<int>::point(0).flatMap([made](int) { return made(); }), pool_); },
       0},
      {"flatMaps in a row",
       [&] {
         return copiesOfRun(Task<int>::point(0)
                                .flatMap([made](int) { return made(); })
                                .flatMap([made](const Copied&) { return made(); })
                                .flatMap([made](const Copied&) { return made(); }),
                            pool_);
       },
       0},
      {"gathered tasks completed at once",
       [&] { return copiesOfRun(sync.gather(std::vector<Task<Copied>>{made(), made(), made()}), pool_); },
       0},
      // A point's result belongs to its task and every run of it: copied out.
      {"a flatMap's point",
       [&] {
         const Task<Copied> point = Task<Copied>::point(Copied());
         return copiesOfRun(Task<int>::point(0).flatMap([point](int) { return point; }), pool_);
       },
       1},
      {"gathered points",
       [&] {
         const Task<Copied> point = Task<Copied>::point(Copied());
         return copiesOfRun(sync.gather(std::vector<Task<Copied>>{point, point}), pool_);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.copies(), c.expected);
  }
}

TEST_F(TaskTest, GatherOfNothingSucceedsWithNothing) {
  EXPECT_TRUE(PlatformTaskCompanion::TaskSyncInstance.gather(std::vector<Task<int>>{})
                  .unsafeRun(pool_)
                  .empty());
}

TEST_F(TaskTest, GatherKeepsInputOrderWhenTheLastFinishesFirst) {
  const Sync& sync = PlatformTaskCompanion::TaskSyncInstance;
  auto lastDone = std::make_shared<Gate>();
  std::vector<Task<std::string>> tasks;
  tasks.push_back(sync.delay([lastDone] {
    lastDone->wait();
    return std::string("first");
  }));
  tasks.push_back(sync.point(std::string("second")));
  tasks.push_back(sync.delay([lastDone] {
    lastDone->open();
    return std::string("last");
  }));
  EXPECT_EQ(sync.gather(tasks).unsafeRun(pool_),
            (std::vector<std::string>{"first", "second", "last"}));
}

TEST_F(TaskTest, GatherFailsWithTheFirstFailureWithoutWaitingForTheOthers) {
  const Sync& sync = PlatformTaskCompanion::TaskSyncInstance;
  const std::exception_ptr early = failureNamed("early");
  const std::exception_ptr late = failureNamed("late");
  auto release = std::make_shared<Gate>();
  auto lateDone = std::make_shared<Gate>();
  std::vector<Task<int>> tasks;
  // Fails, but only after the gathered task has already failed.
  tasks.push_back(sync.delay([release, late, lateDone]() -> int {
    release->wait();
    lateDone->open();
    std::rethrow_exception(late);
  }));
  tasks.push_back(Task<int>::fail(early));
  // Never completes while the gathered result is awaited.
  tasks.push_back(sync.delay([release] {
    release->wait();
    return 3;
  }));
  EXPECT_EQ(failureOfRun(sync.gather(tasks), pool_), objectOf(early));
  release->open();
  lateDone->wait();
}

TEST_F(TaskTest, ARefusingExecutorFailsTheRunInsteadOfLeavingItPending) {
  platform::ThreadPool closed(1, platform::ThreadFactory("closed"), 1min);
  closed.shutdown();
  EXPECT_THROW((void)Task<int>::delay([] { return 1; }).unsafeRun(closed),
               platform::RejectedExecution);
  // The continuation of a completed input is refused too.
  EXPECT_THROW((void)Task<int>::point(1).map([](int v) { return v; }).unsafeRun(closed),
               platform::RejectedExecution);
}

TEST_F(TaskTest, TasksAreEqualOnlyToThemselves) {
  auto task = Task<int>::point(1);
  auto copy = task;
  auto other = Task<int>::point(1);
  EXPECT_EQ(task, copy);
  EXPECT_EQ(task.hashCode(), copy.hashCode());
  EXPECT_FALSE(task == other);
  EXPECT_THAT(task.toString(), testing::MatchesRegex("Task\\(function@[0-9a-f]+\\)"));
  EXPECT_EQ(task.toString(), copy.toString());
  EXPECT_NE(task.toString(), other.toString());
}

TEST_F(TaskTest, TheSyncInstanceBuildsTheTaskOperations) {
  const Sync& sync = PlatformTaskCompanion::TaskSyncInstance;
  const std::exception_ptr failure = failureNamed("sync");
  auto bound = sync.bind(sync.point(2), [&](int v) { return sync.delay([v] { return v + 1; }); });
  EXPECT_EQ(sync.map(bound, [](int v) { return v * 2; }).unsafeRun(pool_), 6);
  EXPECT_EQ(failureOfRun(sync.fromAttempt<int>(std::unexpected(failure)), pool_),
            objectOf(failure));
  EXPECT_EQ(sync.fromAttempt<int>(4).unsafeRun(pool_), 4);
  auto recovered = sync.handle(sync.fromAttempt<int>(std::unexpected(failure)),
                               [](const std::exception_ptr&) { return std::optional<int>(9); });
  EXPECT_EQ(recovered.unsafeRun(pool_), 9);
  EXPECT_EQ(objectOf(sync.attempt(Task<int>::fail(failure)).unsafeRun(pool_).error()),
            objectOf(failure));
  auto own = std::make_shared<platform::ThreadPool>(1, platform::ThreadFactory("sched"), 1min);
  EXPECT_EQ(sync.schedule(own, [] { return platform::currentThreadName(); }).unsafeRun(pool_),
            "sched-thread-1");
}

// The pool of TaskTest behind a counter of the jobs handed to it.
class JoiningRunTest : public TaskTest {
 protected:
  std::shared_ptr<platform::ThreadPool> inner_ =
      std::make_shared<platform::ThreadPool>(4, platform::ThreadFactory("joined"), 1min);
  test_support::CountingExecutor counted_{inner_};
};

TEST_F(JoiningRunTest, StepsThatCompleteAtOnceRunOnTheCallingThread) {
  const std::string caller = platform::currentThreadName();
  const Sync& sync = PlatformTaskCompanion::TaskSyncInstance;
  const auto here = [](int) { return platform::currentThreadName(); };
  const auto task =
      Task<int>::point(1)
          .map(here)
          .flatMap([here](const std::string& first) {
            return sync.gather(std::vector<Task<std::string>>{Task<int>::point(2).map(here)})
                .map([first](const std::vector<std::string>& rest) {
                  return std::vector<std::string>{first, rest.front()};
                });
          })
          .handle(
              [](const std::exception_ptr&) { return std::optional<std::vector<std::string>>(); });
  EXPECT_EQ(task.unsafeRunJoining(counted_), (std::vector<std::string>{caller, caller}));
  EXPECT_EQ(counted_.jobs(), 0);
  // The same task run the usual way hands its steps over. How many jobs that takes
  // depends on the race between the caller, still registering the later steps, and the
  // pool thread completing the first: one when the caller wins, up to one per step.
  const std::vector<std::string> aside = task.unsafeRun(counted_);
  EXPECT_THAT(aside, Each(StartsWith("joined-thread-")));
  EXPECT_GE(counted_.jobs(), 1);
  EXPECT_LE(counted_.jobs(), 3);
}

TEST_F(JoiningRunTest, DelaysAndWhatFollowsWorkDoneElsewhereRunOnTheExecutor) {
  const Sync& sync = PlatformTaskCompanion::TaskSyncInstance;
  const std::string caller = platform::currentThreadName();
  auto own = std::make_shared<platform::ThreadPool>(1, platform::ThreadFactory("elsewhere"), 1min);
  // The bodies handed over wait until the last input, which runs on the calling thread,
  // opens the gate: by then the steps after them wait for them.
  auto gate = std::make_shared<Gate>();
  const auto then = [](const std::string& sofar) {
    return sofar + " " + platform::currentThreadName();
  };
  const auto task = sync.gather(std::vector<Task<std::string>>{
      Task<std::string>::delay([gate] {
        gate->wait();
        return platform::currentThreadName();
      }).map(then),
      Task<std::string>::schedule(own,
                                  [gate] {
                                    gate->wait();
                                    return platform::currentThreadName();
                                  })
          .map(then),
      Task<int>::point(0).map([gate](int) {
        gate->open();
        return platform::currentThreadName();
      })});
  const std::vector<std::string> names = task.unsafeRunJoining(counted_);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_THAT(names[0], testing::MatchesRegex("joined-thread-[0-9]+ joined-thread-[0-9]+"));
  EXPECT_THAT(names[1], testing::MatchesRegex("elsewhere-thread-1 joined-thread-[0-9]+"));
  EXPECT_EQ(names[2], caller);
  // The delay's body, and the step after the other pool's work.
  EXPECT_EQ(counted_.jobs(), 2);
}

TEST_F(JoiningRunTest, OnExecutorThreadHandsOverOnlyFromAThreadThatTakesPart) {
  const Sync& sync = PlatformTaskCompanion::TaskSyncInstance;
  const auto names = [&](int) {
    return sync
        .onExecutorThread(
            Task<int>::point(0).map([](int) { return platform::currentThreadName(); }))
        .map([](const std::string& inside) {
          return std::pair(inside, platform::currentThreadName());
        });
  };
  const std::string caller = platform::currentThreadName();
  const auto joined = Task<int>::point(0).flatMap(names).unsafeRunJoining(counted_);
  EXPECT_THAT(joined.first, StartsWith("joined-thread-"));
  EXPECT_EQ(counted_.jobs(), 1);
  // On a thread of the executor already, it starts there.
  const auto aside = Task<int>::point(0).flatMap(names).unsafeRun(counted_);
  EXPECT_THAT(aside.first, StartsWith("joined-thread-"));
  EXPECT_EQ(aside.second, aside.first);
  EXPECT_EQ(counted_.jobs(), 2);
  // Refused, it fails the run.
  platform::ThreadPool closed(1, platform::ThreadFactory("closed"), 1min);
  closed.shutdown();
  EXPECT_THROW((void)sync.onExecutorThread(Task<int>::point(1)).unsafeRunJoining(closed),
               platform::RejectedExecution);
  EXPECT_EQ(caller, platform::currentThreadName());
}

TEST_F(JoiningRunTest, AStepOfAJoiningRunCannotBlockOnTheSameExecutor) {
  const auto nested = [this](int) {
    try {
      (void)Task<int>::point(1).unsafeRun(counted_);
      return std::string("ran");
    } catch (const BlockingRunRefused&) {
      return std::string("refused");
    }
  };
  EXPECT_EQ(Task<int>::point(0).map(nested).unsafeRunJoining(counted_), "refused");
  // Blocking on another executor is what any caller's thread may do.
  EXPECT_EQ(Task<int>::point(0)
                .map([this](int) { return Task<int>::delay([] { return 5; }).unsafeRun(pool_); })
                .unsafeRunJoining(counted_),
            5);
  // Once the run is over, the thread is a caller like any other again.
  EXPECT_EQ(Task<int>::point(2).unsafeRun(counted_), 2);
}

TEST_F(JoiningRunTest, FailuresAndRefusalsReachTheCallerAsWithUnsafeRun) {
  const std::exception_ptr failure = failureNamed("joined");
  const auto failing =
      Task<int>::point(1).map([failure](int) -> int { std::rethrow_exception(failure); });
  const void* raised = nullptr;
  try {
    (void)failing.unsafeRunJoining(counted_);
  } catch (const std::exception& e) {
    raised = &e;
  }
  EXPECT_EQ(raised, objectOf(failure));
  platform::ThreadPool closed(1, platform::ThreadFactory("closed"), 1min);
  closed.shutdown();
  EXPECT_THROW((void)Task<int>::delay([] { return 1; }).unsafeRunJoining(closed),
               platform::RejectedExecution);
}

// Tasks that wait, each where it runs, until `n` of them have begun: only tasks running at
// the same time on different threads all get past it. A bounded wait, so that a run that
// starts them one after another fails instead of hanging (after one wait has run out,
// the later ones pass at once).
class Meeting {
 public:
  explicit Meeting(int n) : n_(n) {}
  // False when the others did not come in time.
  bool arriveAndWait() {
    std::unique_lock lock(mutex_);
    if (++arrived_ >= n_) {
      everyone_.notify_all();
      return true;
    }
    if (late_) return false;
    const bool met = everyone_.wait_for(lock, 20s, [this] { return arrived_ >= n_; });
    late_ = !met;
    return met;
  }

 private:
  const int n_;
  int arrived_ = 0;
  bool late_ = false;
  std::mutex mutex_;
  std::condition_variable everyone_;
};

// gatherSpread over the counted pool of JoiningRunTest.
using SpreadGatherTest = JoiningRunTest;

TEST_F(SpreadGatherTest, ItsTasksRunAtOnceOnTheStartingThreadAndOneThreadPerHelper) {
  const Sync& sync = PlatformTaskCompanion::TaskSyncInstance;
  const std::string caller = platform::currentThreadName();
  struct Case {
    int tasks;
    std::size_t helpers;
  };
  // The pool has four threads: up to three helpers besides the calling thread.
  for (const Case c : {Case{2, 1}, Case{4, 3}, Case{4, 9}}) {
    SCOPED_TRACE(std::to_string(c.tasks) + " tasks, " + std::to_string(c.helpers) + " helpers");
    const int jobsBefore = counted_.jobs();
    auto meeting = std::make_shared<Meeting>(c.tasks);
    std::vector<Task<std::pair<int, std::string>>> tasks;
    for (int i = 0; i < c.tasks; ++i) {
      tasks.push_back(Task<int>::point(i).map([meeting](int v) {
        EXPECT_TRUE(meeting->arriveAndWait()) << "task " << v << " ran alone";
        return std::pair(v, platform::currentThreadName());
      }));
    }
    const auto ran = sync.gatherSpread(std::move(tasks), c.helpers).unsafeRunJoining(counted_);
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(c.tasks));
    std::set<std::string> threads;
    for (int i = 0; i < c.tasks; ++i) {
      EXPECT_EQ(ran[i].first, i);
      threads.insert(ran[i].second);
    }
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(c.tasks));
    EXPECT_TRUE(threads.contains(caller));
    // One job per helper, never more than the tasks besides the caller's first.
    EXPECT_EQ(counted_.jobs() - jobsBefore, c.tasks - 1);
  }
}

TEST_F(SpreadGatherTest, StartsEveryTaskOnceAndKeepsInputOrder) {
  const Sync& sync = PlatformTaskCompanion::TaskSyncInstance;
  constexpr int kTasks = 300;
  struct Case {
    const char* name;
    bool joining;
    std::size_t helpers;
  };
  for (const Case c : {Case{"joining, 3 helpers", true, 3}, Case{"on the pool, 2 helpers", false, 2},
                       Case{"no helper", true, 0}}) {
    SCOPED_TRACE(c.name);
    const int jobsBefore = counted_.jobs();
    auto starts = std::make_shared<std::vector<std::atomic<int>>>(kTasks);
    std::vector<Task<int>> tasks;
    for (int i = 0; i < kTasks; ++i) {
      // Every third completes elsewhere, after a hand-off of its own.
      Task<int> input = i % 3 == 0 ? Task<int>::delay([i] { return i; }) : Task<int>::point(i);
      tasks.push_back(Task<int>::point(0).flatMap([starts, input, i](int) {
        ++(*starts)[i];
        return input.map([](int v) { return 2 * v; });
      }));
    }
    const Task<std::vector<int>> gathered = sync.gatherSpread(std::move(tasks), c.helpers);
    const std::vector<int> values =
        c.joining ? gathered.unsafeRunJoining(counted_) : gathered.unsafeRun(counted_);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) {
      EXPECT_EQ(values[i], 2 * i) << i;
      EXPECT_EQ((*starts)[i].load(), 1) << i;
    }
    if (c.joining) {
      // The delays and the helpers: what follows the delays runs where they end.
      EXPECT_EQ(counted_.jobs() - jobsBefore, kTasks / 3 + static_cast<int>(c.helpers));
    }
  }
}

TEST_F(SpreadGatherTest, AFailureOrARefusedHelperFailsItAfterEveryTaskStarted) {
  const Sync& sync = PlatformTaskCompanion::TaskSyncInstance;
  const std::exception_ptr failure = failureNamed("spread");
  auto started = std::make_shared<std::atomic<int>>(0);
  const auto tasks = [&](bool failing) {
    std::vector<Task<int>> out;
    for (int i = 0; i < 6; ++i) {
      out.push_back(Task<int>::point(i).map([started, failing, failure](int v) {
        ++*started;
        if (failing && v == 2) std::rethrow_exception(failure);
        return v;
      }));
    }
    return out;
  };
  // The very failure a task raises, as soon as it is raised: the helpers may still be
  // starting the tasks they took, and every task gets started (within a bound).
  EXPECT_EQ(failureOfRun(sync.gatherSpread(tasks(true), 2), counted_), objectOf(failure));
  for (int waited = 0; started->load() < 6 && waited < 20000; ++waited) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(started->exchange(0), 6);
  // A closed pool refuses the helpers: the caller, taking part in the run, starts every
  // task itself and the run fails with the refusal.
  platform::ThreadPool closed(1, platform::ThreadFactory("closed"), 1min);
  closed.shutdown();
  EXPECT_THROW((void)sync.gatherSpread(tasks(false), 2).unsafeRunJoining(closed),
               platform::RejectedExecution);
  EXPECT_EQ(started->load(), 6);
}

TEST(SyncCompanion, FixedThreadPoolMakesAnUnnamedDaemonPool) {
  auto pool = Sync::fixedThreadPool(6);
  EXPECT_EQ(pool->size(), 6);
  EXPECT_THAT(
      Task<std::string>::delay([] { return platform::currentThreadName(); }).unsafeRun(*pool),
      testing::MatchesRegex("darezeva-pool-[0-9]+-thread-1"));
}

}  // namespace
}  // namespace darezeva::util
