// The launcher's path rules for user-given path texts (POSIX form): repeated separators
// count as one, "." segments are dropped and ".." removes the segment before it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::api {

// A path text that breaks the path rules: a NUL character, a relative text where an
// absolute one is needed (or the reverse), or more steps up than there are segments.
class PathError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A relative path: a number of steps up, then segments (none of them "", "." or "..").
class RelPath {
 public:
  RelPath() = default;
  RelPath(int ups, std::vector<std::string> segments);

  // Parses and normalises a relative text; throws PathError for an absolute text or a NUL.
  static RelPath parse(std::string_view text);

  int ups() const noexcept { return ups_; }
  const std::vector<std::string>& segments() const noexcept { return segments_; }
  // ".." per step up, then the segments, separated by "/"; "" for the empty path.
  std::string toString() const;
  bool operator==(const RelPath&) const = default;

 private:
  int ups_ = 0;
  std::vector<std::string> segments_;
};

// Whether the text names an absolute path.
bool isAbsolutePathText(std::string_view text) noexcept;

// The normalised absolute path of an absolute text; throws PathError for a relative text, a
// NUL, or a ".." above the root.
std::filesystem::path normalizedAbsolute(std::string_view text);

// `root` (absolute and normalised) without `rel.ups()` trailing segments, followed by the
// segments of `rel`; throws PathError when `rel` steps up further than `root` goes down.
std::filesystem::path resolveAgainst(const std::filesystem::path& root, const RelPath& rel);

}  // namespace kelv::api
