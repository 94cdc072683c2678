/*
 * Builds and normalises paths as text, without consulting the disk, so symbolic links are not
 * resolved before "..". absoluteNormal sends the Windows family to a hand-written splitter,
 * because std::filesystem follows the rules of the platform it is built for, and leaves the other
 * families to std::filesystem. join only appends, so "." and ".." pass through it unchanged.
 */
#include "darezeva/paths/os_paths.h"

#include <filesystem>
#include <vector>

namespace darezeva::paths {
namespace {

using shaded::dirs::Family;

bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }

// The length of the root of a Windows path ("C:\" or "\\server\share\"), 0 when relative.
std::size_t windowsRootLength(std::string_view p) {
  if (p.size() >= 3 && p[1] == ':' && isWindowsSeparator(p[2]) &&
      ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    return 3;
  }
  if (p.size() >= 2 && isWindowsSeparator(p[0]) && isWindowsSeparator(p[1])) {
    std::size_t pos = 2;
    // Passes server and share, each with the separator behind it: for "\\srv\share\x" pos ends at
    // 12. Without the last separator pos oversteps the text by one, hence the min below.
    for (int part = 0; part < 2 && pos <= p.size(); ++part) {
      while (pos < p.size() && !isWindowsSeparator(p[pos])) ++pos;
      ++pos;
    }
    return std::min(pos, p.size());
  }
  return 0;
}

std::string windowsAbsoluteNormal(std::string_view path, std::string_view workingDir) {
  std::string full(path);
  if (windowsRootLength(full) == 0) full = std::string(workingDir) + "\\" + full;
  const std::size_t rootLength = windowsRootLength(full);
  std::string root = full.substr(0, rootLength);
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  if (!root.ends_with('\\')) root += '\\';
  std::vector<std::string_view> parts;
  // The parts are views into full, so full must not change from here on.
  const std::string_view rest = std::string_view(full).substr(rootLength);
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !isWindowsSeparator(rest[end])) ++end;
    const std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      // At the root ".." has no effect: "C:\a\..\..\b" gives "C:\b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string OsPaths::join(Family family, std::string_view base, std::string_view relative) {
  const char separator = family == Family::kWindows ? '\\' : '/';
  std::string out(base);
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    if (end > start) {
      // A base that already ends in the separator, such as a root, gets no second one.
      if (!out.empty() && out.back() != separator) out += separator;
      out += relative.substr(start, end - start);
    }
    start = end + 1;
  }
  return out;
}

std::string OsPaths::absoluteNormal(Family family, std::string_view path,
                                    std::string_view workingDir) {
  if (family == Family::kWindows) return windowsAbsoluteNormal(path, workingDir);
  std::filesystem::path p(path);
  if (!p.is_absolute()) p = std::filesystem::path(workingDir) / p;
  // lexically_normal turns "/a/b/." into "/a/b/", so the loop trims the end, stopping at a lone
  // "/".
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out;
}

}  // namespace darezeva::paths
