/*
 * Judges paths by their text alone, without touching the disk. One splitter feeds both checks: the
 * first rebuilds a name from its meaningful elements, the second counts how far a link target
 * climbs. Joining a path to a folder relies on the first check.
 */
#include "darezeva/cache/entry_path.h"

#include <cstddef>

namespace darezeva::cache {
namespace {

// Calls `visit` with each "/"-separated element of `path`, the empty ones included.
template <class F>
void forEachElement(std::string_view path, F&& visit) {
  // An empty text yields one empty element, and "a//b" yields "a", "" and "b"; both callers count
  // on filtering these themselves.
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = path.find('/', begin);
    visit(path.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) return;
    begin = end + 1;
  }
}

}  // namespace

std::optional<std::string> entryPathBelow(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::string out;
  bool climbs = false;
  forEachElement(name, [&](std::string_view element) {
    if (element.empty() || element == ".") return;
    // A name with ".." is refused as a whole, not folded: "a/../b" gives nothing, although it
    // would come out as "b".
    if (element == "..") climbs = true;
    if (!out.empty()) out += '/';
    out += element;
  });
  if (climbs) return std::nullopt;
  return out;
}

bool symbolicLinkStaysBelow(std::string_view linkPath, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  std::ptrdiff_t depth = 0;  // folders above the link
  forEachElement(linkPath, [&](std::string_view) { ++depth; });
  // The link's own name is not a folder. For "a/b/c" the count of 3 becomes 2, so "../../x" stays
  // below, while "../../../x" takes the depth to -1 and fails.
  --depth;
  bool descended = false;
  bool stays = true;
  forEachElement(target, [&](std::string_view element) {
    if (element.empty() || element == ".") return;
    if (element != "..") {
      descended = true;
    } else if (descended || --depth < 0) {
      stays = false;
    }
  });
  return stays;
}

std::optional<std::filesystem::path> resolveBelow(const std::filesystem::path& folder,
                                                  std::string_view relative) {
  const auto below = entryPathBelow(relative);
  if (!below) return std::nullopt;
  // Joining an empty path would add a trailing separator to the folder.
  if (below->empty()) return folder;
  return folder / *below;
}

}  // namespace darezeva::cache
