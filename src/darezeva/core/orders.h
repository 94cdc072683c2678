// Configuration inheritance: the full closure of each configuration's parents.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "darezeva/core/coordinates.h"

namespace darezeva::core {

class Orders {
 public:
  Orders() = delete;

  // For each key of `configurations` (a configuration with the configurations it extends
  // directly), the set of the key itself and everything it inherits. A parent that is
  // not a key is included but not followed; cycles and repeated parents are harmless.
  [[nodiscard]] static std::map<Configuration, std::set<Configuration>> allConfigurations0(
      const std::map<Configuration, std::vector<Configuration>>& configurations);
};

}  // namespace darezeva::core
