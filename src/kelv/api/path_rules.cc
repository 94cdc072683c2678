/*
 * Normalises path texts purely by their characters, never asking the file system, so a ".." after
 * a symbolic link drops the link's name instead of following it. Texts are split into segments
 * plus a count of steps up; that count is kept for relative paths, is an error for absolute ones,
 * and is taken off the root's segments when the two are joined.
 */
#include "kelv/api/path_rules.h"

#include <cstddef>

namespace kelv::api {
namespace {

void rejectNul(std::string_view text) {
  // POSIX calls take NUL-terminated strings and would see only the part before the NUL.
  if (text.find('\0') != std::string_view::npos) {
    throw PathError("Invalid path: the text holds a NUL character");
  }
}

// Splits at "/" and applies ".", ".." and empty segments; a ".." with no segment before it
// is counted in `ups`.
void normalizeSegments(std::string_view text, int& ups, std::vector<std::string>& segments) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view seg = text.substr(pos, end - pos);
    if (seg == "..") {
      if (segments.empty()) {
        // For "../a/../../b" the first ".." counts, the second removes "a" and the third counts
        // again: two ups and the segment "b".
        ++ups;
      } else {
        segments.pop_back();
      }
    } else if (!seg.empty() && seg != ".") {
      segments.emplace_back(seg);
    }
    pos = end + 1;
  }
}

std::vector<std::string> segmentsOf(const std::filesystem::path& root) {
  // Needed only for the call; a normalised absolute root leaves it at 0.
  int ups = 0;
  std::vector<std::string> segs;
  normalizeSegments(root.native(), ups, segs);
  return segs;
}

std::filesystem::path joinAbsolute(const std::vector<std::string>& segments) {
  // The loop below would give "" for the root folder.
  if (segments.empty()) return std::filesystem::path("/");
  std::string out;
  for (const auto& s : segments) {
    out += '/';
    out += s;
  }
  return std::filesystem::path(std::move(out));
}

}  // namespace

RelPath::RelPath(int ups, std::vector<std::string> segments)
    : ups_(ups), segments_(std::move(segments)) {}

RelPath RelPath::parse(std::string_view text) {
  rejectNul(text);
  if (isAbsolutePathText(text)) {
    throw PathError("Expected a relative path, got the absolute path " + std::string(text));
  }
  int ups = 0;
  std::vector<std::string> segs;
  normalizeSegments(text, ups, segs);
  return RelPath(ups, std::move(segs));
}

std::string RelPath::toString() const {
  std::string out;
  for (int i = 0; i < ups_; ++i) {
    if (!out.empty()) out += '/';
    out += "..";
  }
  for (const auto& s : segments_) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

bool isAbsolutePathText(std::string_view text) noexcept { return text.starts_with('/'); }

std::filesystem::path normalizedAbsolute(std::string_view text) {
  rejectNul(text);
  if (!isAbsolutePathText(text)) {
    throw PathError("Expected an absolute path, got the relative path " + std::string(text));
  }
  int ups = 0;
  std::vector<std::string> segs;
  normalizeSegments(text, ups, segs);
  if (ups > 0) throw PathError("Path " + std::string(text) + " goes above the root folder");
  return joinAbsolute(segs);
}

std::filesystem::path resolveAgainst(const std::filesystem::path& root, const RelPath& rel) {
  std::vector<std::string> segs = segmentsOf(root);
  // Must come before the subtraction below, which is unsigned and would wrap round to a huge size.
  if (static_cast<std::size_t>(rel.ups()) > segs.size()) {
    throw PathError("Path " + rel.toString() + " goes " + std::to_string(rel.ups()) +
                    " levels up from " + root.native() + ", which is only " +
                    std::to_string(segs.size()) + " levels deep");
  }
  // With root "/w/p" and "../x", one step up leaves "w", and adding "x" gives "/w/x".
  segs.resize(segs.size() - static_cast<std::size_t>(rel.ups()));
  for (const auto& s : rel.segments()) segs.push_back(s);
  return joinAbsolute(segs);
}

}  // namespace kelv::api
