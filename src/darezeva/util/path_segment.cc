#include "darezeva/util/path_segment.h"

namespace darezeva::util {
namespace {

// Whether `text` holds at `pos` the escape "%" + `high` + `low`, `low` (a lower-case
// letter) in either case.
bool isEscapeOf(std::string_view text, std::size_t pos, char high, char low) {
  if (pos + 2 >= text.size() || text[pos] != '%' || text[pos + 1] != high) return false;
  const char c = text[pos + 2];
  return c == low || c == low - 'a' + 'A';
}

}  // namespace

std::size_t pathSeparatorAt(std::string_view text, std::size_t pos) {
  if (text[pos] == '/' || text[pos] == '\\') return 1;
  if (isEscapeOf(text, pos, '2', 'f') || isEscapeOf(text, pos, '5', 'c')) return 3;
  return 0;
}

SegmentKind segmentKindOf(std::string_view segment) {
  // The path parameter goes first: a ";" is never part of an escape.
  segment = segment.substr(0, segment.find(';'));
  std::size_t dots = 0;
  for (std::size_t i = 0; i < segment.size(); ++dots) {
    if (segment[i] == '.') {
      i += 1;
    } else if (isEscapeOf(segment, i, '2', 'e')) {
      i += 3;
    } else {
      return SegmentKind::kName;
    }
  }
  switch (dots) {
    case 0:
      return SegmentKind::kEmpty;
    case 1:
      return SegmentKind::kCurrent;
    case 2:
      return SegmentKind::kParent;
    default:
      return SegmentKind::kName;
  }
}

}  // namespace darezeva::util
