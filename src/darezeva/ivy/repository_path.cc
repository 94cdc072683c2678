/*
 * Decides whether a filled URL stays in its repository by walking the segments after the constant
 * start and counting how deep they lead. The count starts at zero in the folder where the start
 * ends, and a refusal is returned as soon as it drops below that.
 */
#include "darezeva/ivy/repository_path.h"

#include <cstdio>

#include "darezeva/util/path_segment.h"

namespace darezeva::ivy {
namespace {

bool isControl(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (isControl(c)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> pathOutsideRepository(std::string_view constStart,
                                                 std::string_view filled) {
  std::string_view rest = filled;
  const auto refusal = [&] { return "Path outside the repository: " + shown(rest); };
  if (!rest.starts_with(constStart)) return refusal();
  rest.remove_prefix(constStart.size());
  for (const char c : rest) {
    if (isControl(c)) return refusal();
  }

  // The start's last segment, unfinished, continues into the filled text.
  std::size_t unfinished = 0;
  for (std::size_t i = 0; i < constStart.size();) {
    const std::size_t length = util::pathSeparatorAt(constStart, i);
    i += length > 0 ? length : 1;
    if (length > 0) unfinished = i;
  }
  // Without this join a split dot segment would go unnoticed: the start "repo/." filled to
  // "repo/../x" leaves "." and "./x", which together read "../x" and are refused.
  const std::string text = std::string(constStart.substr(unfinished)) + std::string(rest);

  long depth = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size();) {
    // The end of the text counts as a separator, so the last segment is judged too and the loop
    // then ends.
    const std::size_t length = i < text.size() ? util::pathSeparatorAt(text, i) : 1;
    if (length == 0) {
      ++i;
      continue;
    }
    switch (util::segmentKindOf(std::string_view(text).substr(begin, i - begin))) {
      case util::SegmentKind::kParent:
        // Tested at each step, because "../a" ends at level zero although it has left the folder.
        if (--depth < 0) return refusal();
        break;
      case util::SegmentKind::kName:
        ++depth;
        break;
      case util::SegmentKind::kEmpty:
      case util::SegmentKind::kCurrent:
        break;
    }
    i += length;
    begin = i;
  }
  return std::nullopt;
}

}  // namespace darezeva::ivy
