/*
 * Scans a listing text once, from left to right, and keeps the pieces that name sub-folders under
 * a prefix.
 */
#include "darezeva/maven/maven_complete.h"

namespace darezeva::maven {

std::vector<std::string> MavenComplete::split0(std::string_view text, char separator,
                                               std::string_view prefix) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    // The empty test must come first: back() on an empty view is undefined.
    if (!piece.empty() && piece.starts_with(prefix) && piece.back() == '/') {
      out.emplace_back(piece.substr(0, piece.size() - 1));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace darezeva::maven
