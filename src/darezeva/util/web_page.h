// The entries of a folder page: the links of an HTML listing that a repository server
// answers for a folder URL, reduced to names relative to that folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace darezeva::util {

// The raw link extraction under WebPage, kept apart because its leniency (any text is
// HTML, markup errors are repaired silently) is what callers rely on.
class WebPageCompatibility {
 public:
  WebPageCompatibility() = delete;

  // The decoded "href" of every "a" element in document order, at any depth; an "a"
  // without "href" gives the empty text. Never fails.
  [[nodiscard]] static std::vector<std::string> listWebPageRawElements(std::string_view page);
};

// Folder entries of the page found at `url`. Pure; any thread, any number at a time.
class WebPage {
 public:
  WebPage() = delete;

  // File names and folder names followed by "/", in link order, duplicates kept.
  [[nodiscard]] static std::vector<std::string> listElements(std::string_view url,
                                                             std::string_view page);
  // The entries that do not end with "/".
  [[nodiscard]] static std::vector<std::string> listFiles(std::string_view url,
                                                          std::string_view page);
  // The entries that end with "/", each without that "/".
  [[nodiscard]] static std::vector<std::string> listDirectories(std::string_view url,
                                                                std::string_view page);
};

}  // namespace darezeva::util
