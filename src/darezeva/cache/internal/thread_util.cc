#include "darezeva/cache/internal/thread_util.h"

#include <mutex>
#include <utility>
#include <vector>

namespace darezeva::cache::internal {

namespace {

// The companions made so far, by the pool they serve. A pool that is gone drops its
// companion at the next miss; the list holds a handful of entries at most.
struct SidePools {
  std::mutex lock;
  std::vector<std::pair<std::weak_ptr<platform::Executor>, std::shared_ptr<platform::Executor>>>
      byPool;
};

SidePools& sidePools() {
  // Never destroyed: pool threads may ask for it while the process exits.
  static SidePools* const pools = new SidePools();
  return *pools;
}

bool sameOwner(const std::weak_ptr<platform::Executor>& a,
               const std::shared_ptr<platform::Executor>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

platform::ThreadFactory ThreadUtil::daemonThreadFactory(std::string_view prefix) {
  return platform::ThreadFactory(prefix);
}

std::shared_ptr<platform::ThreadPool> ThreadUtil::fixedThreadPool(int size) {
  return platform::fixedThreadPool(size);
}

std::shared_ptr<platform::ThreadPool> ThreadUtil::fixedScheduledThreadPool(int size) {
  return std::make_shared<platform::ThreadPool>(size, daemonThreadFactory("darezeva-progress-bars"),
                                                platform::kPoolKeepAlive);
}

std::shared_ptr<platform::Executor> ThreadUtil::sideFilePool(
    const std::shared_ptr<platform::Executor>& pool) {
  const auto* threads = dynamic_cast<const platform::ThreadPool*>(pool.get());
  if (threads == nullptr) return pool;
  SidePools& pools = sidePools();
  const std::lock_guard hold(pools.lock);
  for (const auto& [owner, side] : pools.byPool) {
    if (sameOwner(owner, pool)) return side;
  }
  std::erase_if(pools.byPool, [](const auto& entry) { return entry.first.expired(); });
  auto side = std::make_shared<platform::ThreadPool>(
      threads->size(), daemonThreadFactory("darezeva-side-files"), platform::kPoolKeepAlive);
  pools.byPool.emplace_back(pool, side);
  return side;
}

}  // namespace darezeva::cache::internal
