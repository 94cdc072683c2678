/*
 * Hands a single open descriptor from one step to another under a mutex, matched by a hash of its
 * path. While nothing is kept, file_ is 0.
 */
#include "darezeva/cache/internal/opened_file.h"

#include <functional>
#include <string_view>
#include <utility>

namespace darezeva::cache::internal {

namespace {

std::size_t hashOf(const std::filesystem::path& file) {
  return std::hash<std::string_view>{}(file.native());
}

}  // namespace

void OpenedFile::keep(const std::filesystem::path& file, platform::UniqueFd fd) {
  const std::size_t hash = fd ? hashOf(file) : 0;
  // Declared before the lock and so destroyed after it: the old descriptor is closed only once the
  // mutex is free.
  platform::UniqueFd previous;
  const std::lock_guard lock(mutex_);
  previous = std::exchange(fd_, std::move(fd));
  file_ = hash;
}

platform::UniqueFd OpenedFile::take(const std::filesystem::path& file) {
  const std::size_t hash = hashOf(file);
  const std::lock_guard lock(mutex_);
  if (!fd_ || file_ != hash) return {};
  file_ = 0;
  return std::move(fd_);
}

void OpenedFile::drop() noexcept {
  platform::UniqueFd previous;
  const std::lock_guard lock(mutex_);
  previous = std::move(fd_);
  file_ = 0;
}

}  // namespace darezeva::cache::internal
