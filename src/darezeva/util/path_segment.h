// Path elements as a web server reads them. Before it resolves dot segments, a server may
// decode "%2e" to "." and "%2f" or "%5c" to a separator, and drop a segment's path
// parameter (";" and what follows), so "%2e%2e", "..;" and "lib%2F..%2F.." climb like
// "..". The checks that keep URLs built from remote documents inside their repository
// read elements this one way.
#pragma once

#include <cstddef>
#include <string_view>

namespace darezeva::util {

// The length of the path separator at `pos` (< text.size()): 1 for "/" and "\", 3 for
// "%2f" and "%5c" in any letter case, 0 for anything else.
[[nodiscard]] std::size_t pathSeparatorAt(std::string_view text, std::size_t pos);

// What a segment (a text between separators) names for a server.
enum class SegmentKind {
  kEmpty,    // nothing: "" or only a path parameter (";x")
  kCurrent,  // the folder it stands in: "." once "%2e" is read as "." and ";…" dropped
  kParent,   // the folder above: ".." read the same way ("%2e%2E", "..;", ".%2e;x")
  kName,     // any other name, one level down
};
[[nodiscard]] SegmentKind segmentKindOf(std::string_view segment);

}  // namespace darezeva::util
