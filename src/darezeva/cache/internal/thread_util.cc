#include "darezeva/cache/internal/thread_util.h"

namespace darezeva::cache::internal {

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

}  // namespace darezeva::cache::internal
