// The descriptor of a local file used in place, opened by the download engine's look that
// found it and handed to the text fetch that reads the file next: the look and the opening
// are one call to the system, and the bytes read are those of the file that was found.
#pragma once

#include <filesystem>
#include <cstddef>
#include <mutex>

#include "platform/unique_fd.h"

namespace darezeva::cache::internal {

// One fetch's hand-over, safe between the threads its steps run on. Every look replaces
// what an earlier one kept (a look that opens nothing keeps nothing), so that a reader
// never gets a descriptor opened before the look of its own run.
class OpenedFile {
 public:
  // Keeps `fd`, the opening of `file` (an invalid one: nothing), closing what was kept.
  void keep(const std::filesystem::path& file, platform::UniqueFd fd);
  // The descriptor kept for `file`, given up by this hand-over; an invalid one when
  // nothing, or another file's, is kept.
  [[nodiscard]] platform::UniqueFd take(const std::filesystem::path& file);
  // Closes what is kept: a fetch that reads nothing leaves no file open.
  void drop() noexcept;

 private:
  std::mutex mutex_;
  // The hash of the file's path: the one fetch that shares a hand-over opens one path,
  // so this only guards against a mix-up, without a copy of the path.
  std::size_t file_ = 0;   // guarded by mutex_
  platform::UniqueFd fd_;  // guarded by mutex_
};

}  // namespace darezeva::cache::internal
