#include "platform/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

thread_local ScopedTreeRemovalHook* innermostHook = nullptr;

// A folder opened for listing: never through a link, and never waiting on a FIFO that took
// a folder's place.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool lacksOwnerPermissions(const struct stat& st) {
  return st.st_uid == ::geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU;
}

class Removal {
 public:
  explicit Removal(const TreeRemovalOptions& options) : options_(options) {}

  // Removes the entry `name` of the folder open on `parent` (AT_FDCWD for the top), found
  // at `path`; `maybeFolder` when it may be a folder, which is then opened first.
  void removeEntry(int parent, const char* name, const fs::path& path, bool maybeFolder) {
    if (maybeFolder) {
      int error = 0;
      UniqueFd folder = openFolder(parent, name, error);
      if (!folder) {
        if (error == ENOENT) return;
        if (error != ENOTDIR && error != ELOOP) return noteUnlisted(path, error);
        // Not a folder (a link among them): removed as what it is, below.
      } else {
        if (!empty(std::move(folder), path)) return;
        if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return;
        // ENOTDIR: the folder emptied left this name after it was opened, and something
        // else stands there now, removed as what it is below.
        if (errno != ENOTDIR) return noteUndeleted(path, errno);
      }
    }
    if (::unlinkat(parent, name, 0) == 0) return;
    const int error = errno;
    // Nothing there, or (for the top) a component of its path that is no folder.
    if (error == ENOENT || error == ENOTDIR) return;
    // A folder took the place of what was listed as something else.
    if (error == EISDIR && !maybeFolder) return removeEntry(parent, name, path, true);
    noteUndeleted(path, error);
  }

  TreeRemovalResult result() && { return std::move(result_); }

 private:
  // The folder `name` of the folder open on `parent`, opened for listing; when it cannot be
  // opened, nothing, with the reason in `error`.
  UniqueFd openFolder(int parent, const char* name, int& error) const {
    UniqueFd folder(::openat(parent, name, kFolderFlags));
    if (!folder && errno == EACCES && options_.makeOwnFoldersWritable) {
      struct stat st {};
      if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
          lacksOwnerPermissions(st) &&
          ::fchmodat(parent, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0) {
        folder.reset(::openat(parent, name, kFolderFlags));
      } else {
        errno = EACCES;
      }
    }
    if (!folder) {
      error = errno;
      return folder;
    }
    struct stat st {};
    if (options_.makeOwnFoldersWritable && ::fstat(folder.get(), &st) == 0 &&
        lacksOwnerPermissions(st)) {
      // A failure shows as the entries that cannot be removed.
      (void)::fchmod(folder.get(), (st.st_mode & 07777) | S_IRWXU);
    }
    return folder;
  }

  // Removes everything in `folder`, found at `path`; false when it could not be listed.
  bool empty(UniqueFd folder, const fs::path& path) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(folder.get()), ::closedir);
    if (!dir) {
      noteUnlisted(path, errno);
      return false;
    }
    (void)folder.release();
    // The whole listing first: entries removed while the folder is read may make it skip
    // others.
    std::vector<std::pair<std::string, bool>> entries;
    int listingError = 0;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        listingError = errno;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.emplace_back(name, entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
    }
    if (listingError != 0) noteUnlisted(path, listingError);
    ScopedTreeRemovalHook::reached(path);
    for (const auto& [name, maybeFolder] : entries) {
      removeEntry(::dirfd(dir.get()), name.c_str(), path / name, maybeFolder);
    }
    return listingError == 0;
  }

  void noteUndeleted(const fs::path& path, int error) {
    if (!result_.firstUndeleted) result_.firstUndeleted = TreeRemovalFailure{path, error};
  }
  void noteUnlisted(const fs::path& path, int error) {
    if (!result_.firstUnlisted) result_.firstUnlisted = TreeRemovalFailure{path, error};
  }

  const TreeRemovalOptions& options_;
  TreeRemovalResult result_;
};

}  // namespace

TreeRemovalResult removeTree(const fs::path& top, const TreeRemovalOptions& options) {
  // A trailing slash would have the last component resolved as a folder, through a link.
  std::string name = top.native();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  Removal removal(options);
  removal.removeEntry(AT_FDCWD, name.c_str(), name, true);
  return std::move(removal).result();
}

ScopedTreeRemovalHook::ScopedTreeRemovalHook(Hook hook)
    : hook_(std::move(hook)), outer_(std::exchange(innermostHook, this)) {}

ScopedTreeRemovalHook::~ScopedTreeRemovalHook() { innermostHook = outer_; }

void ScopedTreeRemovalHook::reached(const fs::path& folder) {
  if (innermostHook != nullptr && innermostHook->hook_) innermostHook->hook_(folder);
}

}  // namespace platform
