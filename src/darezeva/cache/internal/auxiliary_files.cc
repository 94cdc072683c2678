#include "darezeva/cache/internal/auxiliary_files.h"

#include <system_error>

#include "platform/unicode.h"

namespace darezeva::cache::internal {

namespace fs = std::filesystem;

std::string auxiliaryFilePrefix(const fs::path& file) {
  // Appended piece by piece: "." + std::string&& trips a false -Wrestrict in g++ 12 -O3.
  std::string prefix = ".";
  prefix += file.filename().string();
  prefix += "__";
  return prefix;
}

fs::path auxiliaryFile(const fs::path& file, std::string_view key) {
  std::string normalised = platform::toLowerCase(key);
  std::erase(normalised, '-');
  return file.parent_path() / (auxiliaryFilePrefix(file) + normalised);
}

void clearAuxiliaryFiles(const fs::path& file) noexcept {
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

}  // namespace darezeva::cache::internal
