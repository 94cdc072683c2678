#include "darezeva/cache/internal/auxiliary_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "darezeva/cache/internal/folder_index.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"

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
  // A path with a name after its last "/" and no doubled "/" (every cached file, and
  // every local file of a repository) gets its side file from the text: the folder part
  // as written, then the side file's name. That is parent_path() / name, without
  // splitting the path into its elements twice (asked for nearly every file of a warm
  // resolve). Any other path takes the way through its elements.
  const std::string& text = file.native();
  if (text.empty() || text.ends_with('/') || text.find("//") != std::string::npos) {
    return file.parent_path() / (auxiliaryFilePrefix(file) + normalised);
  }
  const std::size_t slash = text.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string side;
  side.reserve(text.size() + 3 + normalised.size());
  side.append(text, 0, nameStart);
  side += '.';
  side.append(text, nameStart);
  side += "__";
  side += normalised;
  return fs::path(std::move(side));
}

void clearAuxiliaryFiles(const fs::path& file) noexcept {
  try {
    const std::string prefix = auxiliaryFilePrefix(file);
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    // The folder may hold thousands of entries, and every transfer clears its file's side
    // files: the names come from the folder's index when it is large, and the matching
    // ones are deleted through the folder's descriptor.
    const platform::UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) return;
    for (const std::string& name : entriesStartingWith(folderFd.get(), prefix)) {
      // Links go themselves; an empty folder of that name goes as well.
      if (::unlinkat(folderFd.get(), name.c_str(), 0) != 0 && errno == EISDIR) {
        ::unlinkat(folderFd.get(), name.c_str(), AT_REMOVEDIR);
      }
    }
  } catch (...) {
    // Only an allocation can fail here; clearing side data is best effort.
  }
}

}  // namespace darezeva::cache::internal
