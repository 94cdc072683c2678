#include "darezeva/cache/file_cache.h"

#include <system_error>

#include "darezeva/paths/cache_path.h"
#include "platform/unicode.h"

namespace darezeva::cache {

namespace fs = std::filesystem;

fs::path FileCache::localFile0(std::string_view url, const fs::path& location,
                               const std::optional<std::string>& user,
                               bool localArtifactsShouldBeCached) {
  return paths::CachePath::localFile(url, location, user, localArtifactsShouldBeCached);
}

std::string FileCache::auxiliaryFilePrefix(const fs::path& file) {
  return "." + file.filename().string() + "__";
}

fs::path FileCache::auxiliaryFile(const fs::path& file, std::string_view key) {
  std::string normalised = platform::toLowerCase(key);
  std::erase(normalised, '-');
  return file.parent_path() / (auxiliaryFilePrefix(file) + normalised);
}

void FileCache::clearAuxiliaryFiles(const fs::path& file) noexcept {
  try {
    const std::string prefix = auxiliaryFilePrefix(file);
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
      if (it->path().filename().string().starts_with(prefix)) {
        std::error_code ignored;
        fs::remove(it->path(), ignored);
      }
    }
  } catch (...) {
    // Only an allocation can fail here; clearing side data is best effort.
  }
}

}  // namespace darezeva::cache
