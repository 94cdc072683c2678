// The readers a Maven repository uses by default for folder pages and Gradle module
// metadata.
#include <string>

#include "darezeva/maven/maven_repository.h"

namespace darezeva::maven {

FolderPageReader defaultFolderPageReader() {
  return [](std::string_view, std::string_view) -> std::expected<FolderEntries, std::string> {
    return std::unexpected(std::string("Folder page listings are not available"));
  };
}

ModuleReader defaultModuleReader() {
  return [](const core::Module&, std::string_view, std::string_view,
            std::string_view url) -> std::expected<core::Project, std::string> {
    return std::unexpected("Gradle module metadata is not available: " + std::string(url));
  };
}

}  // namespace darezeva::maven
