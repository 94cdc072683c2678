#include "darezeva/cache/internal/opened_file.h"

#include <utility>

namespace darezeva::cache::internal {

void OpenedFile::keep(const std::filesystem::path& file, platform::UniqueFd fd) {
  platform::UniqueFd previous;
  {
    const std::lock_guard lock(mutex_);
    previous = std::exchange(fd_, std::move(fd));
    if (fd_) {
      file_.assign(file.native());
    } else {
      file_.clear();
    }
  }
}

platform::UniqueFd OpenedFile::take(const std::filesystem::path& file) {
  const std::lock_guard lock(mutex_);
  if (!fd_ || file_ != file.native()) return {};
  file_.clear();
  return std::move(fd_);
}

void OpenedFile::drop() noexcept {
  platform::UniqueFd previous;
  const std::lock_guard lock(mutex_);
  previous = std::move(fd_);
  file_.clear();
}

}  // namespace darezeva::cache::internal
