// The archive cache's tests stand in for the artifact file cache with files on the local
// disk, and watch the unpacker at work.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "darezeva/cache/archive_cache.h"
#include "darezeva/cache/unarchiver.h"

namespace darezeva::cache::testing {

// A file source whose "downloads" are local files: the file of a "file:" URL is its path.
// A file that is missing is fetched with `fetch` when one is set (standing for a new
// download), else the task yields a not-found error.
class LocalFileSource {
 public:
  explicit LocalFileSource(std::filesystem::path root) : root_(std::move(root)) {}

  // What fetches a missing file; it is given the file's path.
  void setFetch(std::function<void(const std::filesystem::path&)> fetch) {
    fetch_ = std::move(fetch);
  }
  // How many files were asked for.
  int calls() const { return state_->calls.load(); }

  [[nodiscard]] ArchiveCache::FileSource source() const;

 private:
  struct State {
    std::atomic<int> calls{0};
  };
  std::filesystem::path root_;
  std::function<void(const std::filesystem::path&)> fetch_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The default unpacker, counting its extractions and recording their folders.
class CountingUnArchiver final : public UnArchiver {
 public:
  void extract(const ArchiveType& type, const std::filesystem::path& archive,
               const std::filesystem::path& destDir, bool overwrite) const override;
  // What runs before each extraction (a pause, a mark for another process).
  void setBefore(std::function<void()> before) { before_ = std::move(before); }
  int count() const;
  std::vector<std::filesystem::path> folders() const;

 private:
  UnArchiver::DefaultUnArchiver unArchiver_{UnpackLimits{}};
  std::function<void()> before_;
  mutable std::mutex mutex_;
  mutable std::vector<std::filesystem::path> folders_;
};

// The "file:" URL of a local path.
[[nodiscard]] std::string fileUrl(const std::filesystem::path& path);

}  // namespace darezeva::cache::testing
