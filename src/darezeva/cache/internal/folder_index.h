// The names in large cache folders, kept in memory and brought up to date from the
// system's change notifications instead of listing the folder again.
//
// A transfer clears the side files of its file by name prefix, which takes every name of
// the folder into account; when thousands of files share one folder, listing it at every
// transfer costs more than the transfer itself. A folder whose listing shows at least
// kIndexedFolderEntries entries gets an index: its names, read once after a watch is set
// on the folder, then changed by every creation, deletion and move that the watch
// reports (made by any process). Before each answer the pending reports are read, and
// the system queues a report before the change that causes it returns, so an answer
// holds every change completed before it was asked for, as a listing made then would.
// Only folders on local file systems get one (a network file system does not report
// the changes of other machines); a lost report (the queue overflowed), a folder that
// is deleted or moved, a missing notification facility, or a child forked from this
// process (which shares the reports' queue) puts the folders back to being listed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace darezeva::cache::internal {

// Entries a folder must show to be indexed; smaller ones are listed.
inline constexpr std::size_t kIndexedFolderEntries = 512;

// The names of the entries of the folder open as `folderFd` that start with `prefix`,
// as a listing made now gives them: from the folder's index, or from a listing (after
// which a large folder is indexed). Thread-safe; does not close `folderFd`. Raises
// std::bad_alloc only; a folder that cannot be listed has no names.
[[nodiscard]] std::vector<std::string> entriesStartingWith(int folderFd, std::string_view prefix);

// Whether the folder open as `folderFd` is answered from an index now (for diagnostics and
// tests). Thread-safe.
[[nodiscard]] bool isIndexed(int folderFd);

}  // namespace darezeva::cache::internal
