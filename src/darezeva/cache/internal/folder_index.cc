#include "darezeva/cache/internal/folder_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/unique_fd.h"

namespace darezeva::cache::internal {

namespace {

// Watches are a per-user resource shared with other programs: a few suffice.
constexpr std::size_t kMaxIndexedFolders = 64;
constexpr std::uint32_t kWatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Calls `each` with the name of every entry of the folder open as `folderFd` (moving its
// position); false when it cannot be listed whole.
bool listFolder(int folderFd, const std::function<void(const char*)>& each) {
  // Read straight through the descriptor, from the beginning: a directory stream would
  // first copy the descriptor and look it over, five more calls per listing, and every
  // transfer lists its file's folder.
  if (::lseek(folderFd, 0, SEEK_SET) != 0) return false;
  alignas(struct dirent64) char buffer[32768];
  for (;;) {
    const ssize_t n = ::getdents64(folderFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      each(entry->d_name);
      at += entry->d_reclen;
    }
  }
}

// Only file systems that report every change to the watch, whoever makes it.
bool onLocalFileSystem(int folderFd) {
  struct statfs info {};
  if (::fstatfs(folderFd, &info) != 0) return false;
  switch (static_cast<std::uint32_t>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

struct Folder {
  // The folder, for looking names up; closed with the index.
  platform::UniqueFd fd;
  std::set<std::string, std::less<>> names;
  // Names that a move away reported since the last answer. A swap of two names reports
  // the same moves as two renames one after the other, which leave one name fewer: a
  // name moved away is looked up, not taken to be gone.
  std::set<std::string, std::less<>> movedAway;
};

class Indexes {
 public:
  // The indexed folder's names that start with `prefix`, after the pending reports;
  // false when `folder` has no index.
  bool lookUp(const struct stat& folder, std::string_view prefix, std::vector<std::string>& out) {
    if (forked.load()) return false;
    const std::lock_guard guard(mutex_);
    if (!usable()) return false;
    drain();
    const auto watch = watchOf_.find({folder.st_dev, folder.st_ino});
    if (watch == watchOf_.end()) return false;
    const auto& names = byWatch_.at(watch->second).names;
    for (auto it = names.lower_bound(prefix); it != names.end() && it->starts_with(prefix); ++it) {
      out.push_back(*it);
    }
    return true;
  }

  bool has(const struct stat& folder) {
    if (forked.load()) return false;
    const std::lock_guard guard(mutex_);
    if (!usable()) return false;
    drain();
    return watchOf_.contains({folder.st_dev, folder.st_ino});
  }

  // Gives the folder open as `folderFd` an index, when it can have one.
  void index(int folderFd, const struct stat& folder) {
    if (forked.load()) return;
    const std::lock_guard guard(mutex_);
    if (!usable() || byWatch_.size() >= kMaxIndexedFolders) return;
    if (watchOf_.contains({folder.st_dev, folder.st_ino}) || !onLocalFileSystem(folderFd)) return;
    // The watch is set on the folder that is open, whatever its path names by now, and
    // before its names are read: a change made during the listing is then both reported
    // and perhaps listed, and applying the reports in order after the listing gives each
    // name the state of its last change.
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", folderFd);
    const int watch = ::inotify_add_watch(notifyFd_, path, kWatchedChanges);
    if (watch < 0 || byWatch_.contains(watch)) return;
    Folder indexed;
    indexed.fd = platform::UniqueFd(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    const bool listed = listFolder(folderFd, [&](const char* name) {
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) indexed.names.emplace(name);
    });
    if (!indexed.fd || !listed) {
      ::inotify_rm_watch(notifyFd_, watch);
      return;
    }
    byWatch_.emplace(watch, std::move(indexed));
    watchOf_.emplace(std::pair{folder.st_dev, folder.st_ino}, watch);
  }

 private:
  // Opens the notification queue on first use. A child forked from this process shares
  // the queue, and reading it there would take the reports from the parent (and another
  // thread may have held the lock when it was forked): a child never uses the index.
  bool usable() {
    if (notifyFd_ == kNotTried) {
      notifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (notifyFd_ >= 0 && ::pthread_atfork(nullptr, nullptr, [] { forked.store(true); }) != 0) {
        ::close(notifyFd_);
        notifyFd_ = -1;
      }
      if (notifyFd_ < 0) notifyFd_ = kUnavailable;
    }
    return notifyFd_ >= 0;
  }

  // Applies every pending report.
  void drain() {
    for (;;) {
      const ssize_t n = ::read(notifyFd_, buffer_.get(), kBufferSize);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) {
        // Reports that cannot be read may be lost: nothing indexed can be trusted.
        dropAll();
        return;
      }
      for (ssize_t at = 0; at < n;) {
        inotify_event event;
        std::memcpy(&event, buffer_.get() + at, sizeof event);
        const char* name = buffer_.get() + at + sizeof event;
        at += static_cast<ssize_t>(sizeof event + event.len);
        apply(event, std::string_view(name, ::strnlen(name, event.len)));
      }
      // A read takes every pending report that fits: with room left for the largest,
      // none was pending any more.
      if (static_cast<std::size_t>(n) + kLargestReport <= kBufferSize) break;
    }
    for (auto& [watch, folder] : byWatch_) settleMoves(folder);
  }

  // Looks up the names that moves away reported: after the reports were read, so each
  // holds a state at least as recent as its last report. A name that cannot be looked up counts
  // as there (deleting it is attempted, as after a listing that showed it).
  static void settleMoves(Folder& folder) {
    for (const std::string& name : folder.movedAway) {
      struct stat info {};
      if (::fstatat(folder.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
          errno == ENOENT) {
        if (const auto entry = folder.names.find(name); entry != folder.names.end()) {
          folder.names.erase(entry);
        }
      } else {
        folder.names.insert(name);
      }
    }
    folder.movedAway.clear();
  }

  void apply(const inotify_event& event, std::string_view name) {
    if (event.mask & IN_Q_OVERFLOW) {
      dropAll();
      return;
    }
    const auto found = byWatch_.find(event.wd);
    if (found == byWatch_.end()) return;
    if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      drop(event.wd, (event.mask & IN_IGNORED) == 0);
      return;
    }
    if (name.empty()) return;
    if (event.mask & IN_MOVED_FROM) {
      found->second.movedAway.emplace(name);
    } else if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
      found->second.names.emplace(name);
    } else if (event.mask & IN_DELETE) {
      if (const auto entry = found->second.names.find(name); entry != found->second.names.end()) {
        found->second.names.erase(entry);
      }
    }
  }

  void drop(int watch, bool removeWatch) {
    if (removeWatch) ::inotify_rm_watch(notifyFd_, watch);
    std::erase_if(watchOf_, [watch](const auto& entry) { return entry.second == watch; });
    byWatch_.erase(watch);
  }

  void dropAll() {
    for (const auto& [watch, folder] : byWatch_) ::inotify_rm_watch(notifyFd_, watch);
    byWatch_.clear();
    watchOf_.clear();
  }

  static constexpr int kNotTried = -2;
  static constexpr int kUnavailable = -1;
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr std::size_t kLargestReport = sizeof(inotify_event) + NAME_MAX + 1;
  static inline std::atomic<bool> forked{false};

  std::mutex mutex_;
  int notifyFd_ = kNotTried;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize);
  std::map<int, Folder> byWatch_;
  std::map<std::pair<dev_t, ino_t>, int> watchOf_;
};

Indexes& indexes() {
  static Indexes* all = new Indexes();  // lives for the whole process
  return *all;
}

}  // namespace

std::vector<std::string> entriesStartingWith(int folderFd, std::string_view prefix) {
  std::vector<std::string> matching;
  struct stat folder {};
  if (::fstat(folderFd, &folder) != 0) return matching;
  if (indexes().lookUp(folder, prefix, matching)) return matching;
  std::size_t entries = 0;
  const bool listed = listFolder(folderFd, [&](const char* name) {
    ++entries;
    if (std::strncmp(name, prefix.data(), prefix.size()) == 0) matching.emplace_back(name);
  });
  if (listed && entries >= kIndexedFolderEntries) indexes().index(folderFd, folder);
  return matching;
}

bool isIndexed(int folderFd) {
  struct stat folder {};
  return ::fstat(folderFd, &folder) == 0 && indexes().has(folder);
}

}  // namespace darezeva::cache::internal
