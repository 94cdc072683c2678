// The check that keeps the URLs an Ivy repository fills inside the repository: values
// filled into a pattern come from descriptors and listings, and must not climb out of the
// folder the pattern's constant start names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace darezeva::ivy {

// The refusal of `filled`, a URL that begins with `constStart` followed by filled-in
// values, or none when it may be fetched. Refused: a control character (U+0000 to U+001F,
// U+007F) after the start, or dot segments that climb above the folder the start ends
// in. Segments are cut at "/" and "\" and at "%2f" and "%5c" (any case), and read as a
// server reads them (util::segmentKindOf: "%2e" counts as ".", a ";" parameter is
// dropped); empty segments do not count as a level, so "a//../.." climbs out. The text
// after the start joins the start's last, unfinished segment. The refusal reads "Path
// outside the repository: " + the URL after the start, control characters written as
// \uXXXX; the start (which may hold credentials) is never shown. Pure.
[[nodiscard]] std::optional<std::string> pathOutsideRepository(std::string_view constStart,
                                                               std::string_view filled);

}  // namespace darezeva::ivy
