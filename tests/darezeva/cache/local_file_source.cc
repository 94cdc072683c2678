/*
 * Builds file tasks that answer from the local disk, and an unpacker that records each extraction
 * before handing it on. A source made here holds copies of the fetch function and shares the call
 * counter, so it can outlive the object that made it, and a later `setFetch` does not reach it.
 */
#include "local_file_source.h"

#include <system_error>

namespace darezeva::cache::testing {

namespace fs = std::filesystem;

ArchiveCache::FileSource LocalFileSource::source() const {
  auto state = state_;
  auto fetch = fetch_;
  return ArchiveCache::FileSource(
      root_, ArchiveCache::FileSource::File([state, fetch](const util::Artifact& artifact) {
        using Result = ArchiveCache::FileTask::Result;
        return ArchiveCache::FileTask(
            util::Task<Result>::delay([state, fetch, artifact]() -> Result {
              // Counted when the task runs, not when it is built, so running one task twice counts
              // twice.
              ++state->calls;
              std::string url = artifact.url();
              const fs::path path = url.substr(url.starts_with("file://") ? 7 : 5);
              std::error_code ec;
              if (!fs::exists(path, ec) && fetch) fetch(path);
              // Looked up again because the fetch may have failed to produce the file.
              if (!fs::exists(path, ec)) {
                return std::unexpected(std::make_shared<const ArtifactError::NotFound>(url));
              }
              return path;
            }));
      }));
}

void CountingUnArchiver::extract(const ArchiveType& type, const fs::path& archive,
                                 const fs::path& destDir, bool overwrite) const {
  // Runs outside the lock, so a hook that pauses does not block `count` or `folders`. The folder
  // is recorded before the extraction, so one that throws is counted too.
  if (before_) before_();
  {
    const std::lock_guard guard(mutex_);
    folders_.push_back(destDir);
  }
  unArchiver_.extract(type, archive, destDir, overwrite);
}

int CountingUnArchiver::count() const {
  const std::lock_guard guard(mutex_);
  return static_cast<int>(folders_.size());
}

std::vector<fs::path> CountingUnArchiver::folders() const {
  const std::lock_guard guard(mutex_);
  return folders_;
}

std::string fileUrl(const fs::path& path) { return "file://" + path.string(); }

}  // namespace darezeva::cache::testing
