#include "darezeva/cache/internal/auxiliary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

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
    // The folder may hold thousands of entries, and every transfer lists it once: names
    // are compared as they come, without building a path per entry, and only the matching
    // ones are deleted through the folder's descriptor.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
    if (!listing) return;
    const int folderFd = ::dirfd(listing.get());
    std::vector<std::string> matching;
    while (const dirent* entry = ::readdir(listing.get())) {
      if (std::strncmp(entry->d_name, prefix.data(), prefix.size()) == 0) {
        matching.emplace_back(entry->d_name);
      }
    }
    for (const std::string& name : matching) {
      // Links go themselves; an empty folder of that name goes as well.
      if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno == EISDIR) {
        ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
      }
    }
  } catch (...) {
    // Only an allocation can fail here; clearing side data is best effort.
  }
}

}  // namespace darezeva::cache::internal
