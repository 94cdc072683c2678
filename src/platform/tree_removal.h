// Removing a folder tree through descriptors.
//
// Every folder of the tree is opened relative to the folder above it, which the removal
// opened itself, without following a link, and every entry is removed relative to the
// folder that holds it: no path is resolved again through a component that may have been
// swapped for a link after it was looked at. A folder swapped for a link while the removal
// runs is removed as a link, and the folder the link names keeps its content. A folder
// moved out of the tree after it was opened is still emptied (its content is the tree's)
// but stays.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace platform {

struct TreeRemovalOptions {
  // Folders of the effective user that their owner may not list, write to or enter get
  // the owner's read, write and search permissions before they are emptied, so that a
  // read-only tree (as archives often hold) can go. The permissions are changed on the
  // opened folder, or, when it cannot be opened yet, on the entry of the folder above it
  // without following a link.
  bool makeOwnFoldersWritable = false;
};

// A path of the tree and the system's error number of what failed there.
struct TreeRemovalFailure {
  std::filesystem::path path;
  int error = 0;
};

// What a removal could not do; both absent when everything is gone.
struct TreeRemovalResult {
  // The first entry that could not be removed; it stays, and so do the folders above it.
  std::optional<TreeRemovalFailure> firstUndeleted;
  // The first folder that could not be opened or listed; it stays, with what it holds.
  std::optional<TreeRemovalFailure> firstUnlisted;
};

// Removes what stands at `top`: a folder with everything below it, depth first (a folder's
// entries before the folder), or anything else (a file, a FIFO, a link, a dangling link)
// itself; a link is never followed, at `top` or below it. Nothing at `top` is no failure.
// Goes on after each failure with the rest of the tree and answers the first failure of
// each kind. Only `top` is reached through its path (its parent folders are the caller's);
// everything below it through the descriptors of the removal. Blocks for the whole walk and
// holds one descriptor per level of depth. Raises nothing but std::bad_alloc.
[[nodiscard]] TreeRemovalResult removeTree(const std::filesystem::path& top,
                                           const TreeRemovalOptions& options = {});

// A test seam: while an instance lives, every removeTree on the thread that made it calls
// `hook` with the path of each folder it has opened and listed, before it removes anything
// in it, so that a test can change the tree at that moment. Instances nest; the innermost
// one is called.
class ScopedTreeRemovalHook {
 public:
  using Hook = std::function<void(const std::filesystem::path& folder)>;
  explicit ScopedTreeRemovalHook(Hook hook);
  ScopedTreeRemovalHook(const ScopedTreeRemovalHook&) = delete;
  ScopedTreeRemovalHook& operator=(const ScopedTreeRemovalHook&) = delete;
  ~ScopedTreeRemovalHook();

  // Calls the innermost hook of this thread, if there is one, with `folder`.
  static void reached(const std::filesystem::path& folder);

 private:
  Hook hook_;
  ScopedTreeRemovalHook* outer_;
};

}  // namespace platform
