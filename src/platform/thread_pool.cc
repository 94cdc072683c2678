#include "platform/thread_pool.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/thread_name.h"

namespace platform {

namespace {

std::atomic<std::int32_t> poolCounter{1};

}  // namespace

struct ThreadFactory::Shared {
  std::string name0;
  std::atomic<std::int32_t> threadNumber{1};
};

ThreadFactory::ThreadFactory(std::string_view prefix) : shared_(std::make_shared<Shared>()) {
  if (prefix.empty()) {
    shared_->name0 =
        std::string(kUnnamedPoolPrefix) + "-" + std::to_string(poolCounter.fetch_add(1));
  } else {
    shared_->name0 = std::string(prefix);
  }
}

const std::string& ThreadFactory::name0() const noexcept { return shared_->name0; }

void ThreadFactory::newThread(std::move_only_function<void()> body) const {
  std::string name =
      shared_->name0 + "-thread-" + std::to_string(shared_->threadNumber.fetch_add(1));
  std::thread([name = std::move(name), body = std::move(body)]() mutable {
    setCurrentThreadName(name);
    body();
  }).detach();
}

namespace {

using Clock = std::chrono::steady_clock;

// The pool whose worker the calling thread is, if any.
thread_local const void* currentPool = nullptr;

// A fixed-rate schedule: its next start and its period.
struct Periodic {
  Clock::time_point due;
  std::chrono::nanoseconds period;
  Executor::Job job;
};

// Reports a job's failure the way an uncaught failure of a thread is reported.
void reportEscaped(std::exception_ptr failure) noexcept {
  std::string what = "unknown failure";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::fprintf(stderr, "Exception in thread \"%s\" %s\n", currentThreadName().c_str(),
               what.c_str());
}

}  // namespace

// Shared by the handle and the workers, so workers outlive a destroyed handle.
struct ThreadPool::State : std::enable_shared_from_this<State> {
  State(int size, ThreadFactory factory, std::chrono::nanoseconds keepAlive)
      : size(size), factory(std::move(factory)), keepAlive(keepAlive) {}

  const int size;
  const ThreadFactory factory;
  const std::chrono::nanoseconds keepAlive;

  mutable std::mutex mutex;
  std::condition_variable work;
  mutable std::condition_variable terminated;
  std::deque<Job> ready;
  // Keyed by start time, then by order of scheduling.
  std::map<std::pair<Clock::time_point, std::uint64_t>, Periodic> timed;
  std::uint64_t sequence = 0;
  int threads = 0;
  int active = 0;
  bool stopped = false;

  // Raises RejectedExecution once the pool is shut down; otherwise makes sure a worker
  // will take the job about to be queued. Called with `lock` held.
  void admitJob(std::unique_lock<std::mutex>& lock) {
    if (stopped) throw RejectedExecution("the thread pool " + factory.name0() + " is shut down");
    startWorkerIfNeeded(lock);
  }

  // Starts a worker when fewer than `size` exist. Called with the lock held; holds it
  // again on return. Raises the system's refusal only when no worker exists at all, so
  // that the caller can refuse its job before queueing it.
  void startWorkerIfNeeded(std::unique_lock<std::mutex>& lock) {
    if (threads >= size) return;
    ++threads;
    lock.unlock();
    try {
      factory.newThread([self = shared_from_this()] { self->runWorker(); });
    } catch (...) {
      lock.lock();
      --threads;
      if (threads == 0) throw;
      return;
    }
    lock.lock();
  }

  void runWorker() {
    currentPool = this;
    std::unique_lock lock(mutex);
    Clock::time_point idleSince = Clock::now();
    for (;;) {
      if (!ready.empty()) {
        Job job = std::move(ready.front());
        ready.pop_front();
        ++active;
        lock.unlock();
        std::exception_ptr escaped;
        try {
          job();
        } catch (...) {
          escaped = std::current_exception();
        }
        job = nullptr;
        if (escaped) {
          reportEscaped(escaped);
          replaceSelf();
          return;
        }
        lock.lock();
        --active;
        idleSince = Clock::now();
        continue;
      }
      const Clock::time_point now = Clock::now();
      if (!timed.empty() && timed.begin()->first.first <= now) {
        Periodic entry = std::move(timed.begin()->second);
        timed.erase(timed.begin());
        ++active;
        lock.unlock();
        bool again = true;
        try {
          entry.job();
        } catch (...) {
          again = false;
        }
        lock.lock();
        --active;
        idleSince = Clock::now();
        if (again && !stopped) {
          entry.due += entry.period;
          timed.emplace(std::pair(entry.due, sequence++), std::move(entry));
          continue;
        }
        lock.unlock();
        entry.job = nullptr;
        lock.lock();
        continue;
      }
      if (stopped) break;
      const Clock::time_point idleEnd = idleSince + keepAlive;
      if (now >= idleEnd && (timed.empty() || threads > 1)) break;
      Clock::time_point wake = idleEnd;
      if (!timed.empty() && timed.begin()->first.first < wake) wake = timed.begin()->first.first;
      if (now >= idleEnd) wake = timed.begin()->first.first;
      work.wait_until(lock, wake);
    }
    --threads;
    if (threads == 0) terminated.notify_all();
  }

  // Ends the calling worker after its job raised, starting a replacement unless the
  // pool is shut down.
  void replaceSelf() {
    std::unique_lock lock(mutex);
    --active;
    --threads;
    if (stopped) {
      if (threads == 0) terminated.notify_all();
      return;
    }
    try {
      startWorkerIfNeeded(lock);
    } catch (...) {
      // Queued jobs wait for the next submission, which tries to start a thread again.
    }
  }
};

ThreadPool::ThreadPool(int size, ThreadFactory factory, std::chrono::nanoseconds keepAlive) {
  if (size < 1) {
    throw std::invalid_argument("a thread pool needs at least 1 thread, not " +
                                std::to_string(size));
  }
  state_ = std::make_shared<State>(size, std::move(factory), keepAlive);
}

ThreadPool::~ThreadPool() { shutdown(); }

void ThreadPool::execute(Job job) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  state.admitJob(lock);
  state.ready.push_back(std::move(job));
  // Notified under the lock, whose release is the last access: once the job can run,
  // its owner may be woken and destroy this pool.
  state.work.notify_one();
}

bool ThreadPool::ownsCurrentThread() const noexcept { return currentPool == state_.get(); }

void ThreadPool::scheduleAtFixedRate(std::chrono::nanoseconds initialDelay,
                                     std::chrono::nanoseconds period, Job job) {
  if (period <= std::chrono::nanoseconds::zero()) {
    throw std::invalid_argument("a fixed-rate period must be positive");
  }
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  state.admitJob(lock);
  const Clock::time_point due = Clock::now() + initialDelay;
  state.timed.emplace(std::pair(due, state.sequence++), Periodic{due, period, std::move(job)});
  // A sleeping worker may be waiting for a later start. Under the lock, as in execute.
  state.work.notify_all();
}

void ThreadPool::shutdown() noexcept {
  decltype(state_->timed) cancelled;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->stopped = true;
    cancelled.swap(state_->timed);
    if (state_->threads == 0) state_->terminated.notify_all();
  }
  state_->work.notify_all();
  // The cancelled jobs are destroyed here, outside the lock.
}

bool ThreadPool::awaitTermination(std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->terminated.wait_for(lock, timeout,
                                     [&] { return state_->stopped && state_->threads == 0; });
}

int ThreadPool::size() const noexcept { return state_->size; }

int ThreadPool::poolSize() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

int ThreadPool::activeCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->active;
}

std::size_t ThreadPool::queueSize() const {
  std::lock_guard lock(state_->mutex);
  return state_->ready.size() + state_->timed.size();
}

std::shared_ptr<ThreadPool> fixedThreadPool(int size) {
  return std::make_shared<ThreadPool>(size, ThreadFactory(""), kPoolKeepAlive);
}

}  // namespace platform
