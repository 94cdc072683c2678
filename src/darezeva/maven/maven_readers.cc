// The readers a Maven repository uses by default: the HTML listing reader for folder
// pages and the Gradle module metadata decoder.
#include <string>

#include "darezeva/core/validation.h"
#include "darezeva/maven/gradle_module.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/util/json_tokenizer.h"
#include "darezeva/util/web_page.h"

namespace darezeva::maven {

FolderPageReader defaultFolderPageReader() {
  return
      [](std::string_view url, std::string_view page) -> util::Either<std::string, FolderEntries> {
        return FolderEntries{util::WebPage::listFiles(url, page),
                             util::WebPage::listDirectories(url, page)};
      };
}

ModuleReader defaultModuleReader() {
  return [](const core::Module& module, std::string_view version, std::string_view content,
            std::string_view url) -> util::Either<std::string, core::Project> {
    std::optional<GradleModule> document;
    try {
      document = GradleModule::decode(content);
    } catch (const util::JsonReadError& e) {
      return std::unexpected("Error reading " + std::string(url) + ": " + e.what());
    }
    const GradleModule::Component expected{
        module.organization().value(), module.name().value(), std::string(version), {}};
    // Coordinates that a module may not hold are this repository's error, not a failure
    // of the whole resolution.
    try {
      return document->project(expected);
    } catch (const core::AssertionError& e) {
      return std::unexpected("Error reading " + std::string(url) + ": " + e.what());
    }
  };
}

}  // namespace darezeva::maven
