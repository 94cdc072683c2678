#include "darezeva/cache/cache_locks.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "darezeva/paths/cache_path.h"
#include "darezeva/paths/structure_lock.h"
#include "darezeva/paths/util.h"
#include "platform/file_lock.h"
#include "platform/io_error.h"

namespace darezeva::cache {

namespace fs = std::filesystem;

namespace {

// The system's answer when a lock attempt would deadlock: wait a little and try again.
constexpr std::chrono::milliseconds kDeadlockPause{200};

struct UrlLocks {
  std::mutex mutex;
  std::set<std::string, std::less<>> urls;
};

UrlLocks& urlLocks() {
  static UrlLocks* locks = new UrlLocks();  // lives for the whole process
  return *locks;
}

}  // namespace

bool CacheLocks::claimUrl(const std::string& url) {
  UrlLocks& locks = urlLocks();
  const std::lock_guard guard(locks.mutex);
  return locks.urls.insert(url).second;
}

void CacheLocks::releaseUrl(const std::string& url) noexcept {
  UrlLocks& locks = urlLocks();
  const std::lock_guard guard(locks.mutex);
  locks.urls.erase(url);
}

const internal::Retry& CacheLocks::defaultOpenRetry() {
  static const internal::Retry retry(4, std::chrono::milliseconds(100), 2.0);
  return retry;
}

void CacheLocks::withLockOrImpl(const fs::path& cacheRoot, const fs::path& file,
                                const std::function<void()>& f,
                                const std::function<bool()>& ifLocked,
                                const internal::Retry& openRetry) {
  const fs::path path = paths::CachePath::lockFile(file);
  std::optional<platform::LockFile> lockFile;
  paths::StructureLock::withStructureLock(cacheRoot, [&] {
    paths::Util::createDirectories(path.parent_path());
    // Only an access-denied failure on Windows is retried; nothing is on this system.
    lockFile.emplace(openRetry.retry(internal::Retry::catching<>(),
                                     [&path] { return platform::LockFile(path.string()); }, {}));
  });
  for (;;) {
    platform::TryLockResult attempt = lockFile->tryLock();
    if (attempt.status == platform::LockAttempt::kLocked) {
      // Deleted while still locked: a waiter that then locks the unlinked file sees that
      // the path no longer names it and locks the file the path names instead.
      auto cleanUp = [&] {
        ::unlink(path.c_str());
        attempt.lock.release();
        lockFile.reset();
      };
      try {
        f();
      } catch (...) {
        cleanUp();
        throw;
      }
      cleanUp();
      return;
    }
    if (attempt.status == platform::LockAttempt::kBusy) {
      if (ifLocked()) return;
      continue;
    }
    if (attempt.error && attempt.error->error() == EDEADLK) {
      std::this_thread::sleep_for(kDeadlockPause);
      continue;
    }
    if (attempt.error) throw *attempt.error;
    throw platform::IoError("cannot lock " + path.string());
  }
}

}  // namespace darezeva::cache
