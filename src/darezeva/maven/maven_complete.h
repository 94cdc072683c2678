// Reading folder listings: the names of the sub-folders in the text the fetch function
// gives for a folder (one link per line, sub-folders ending with "/").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace darezeva::maven {

class MavenComplete {
 public:
  MavenComplete() = delete;

  // The pieces of `text` cut at every `separator` (a separator at the very end adds no
  // piece) that are not empty, begin with `prefix` and end with "/", in order and without
  // that last "/". A line ending "/\r" is no sub-folder. Pure; safe on any thread.
  [[nodiscard]] static std::vector<std::string> split0(std::string_view text, char separator,
                                                       std::string_view prefix);
};

}  // namespace darezeva::maven
