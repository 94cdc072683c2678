// Loading a build-information resource: a properties text fixed when the program is
// built, embedded under "<namespace path>/<Holder>.buildinfo.properties".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelv::constants {

struct BuildInfoTable {
  std::map<std::string, std::string> values;
  // The value of a key, or nothing when the text does not hold it.
  std::optional<std::string> get(std::string_view key) const;
};

// Reads the resource with this full name. When it is missing: throws std::runtime_error
// with `missingMessage` if one is given, else a std::logic_error naming the resource.
BuildInfoTable loadBuildInfoResource(std::string_view fullName,
                                     std::optional<std::string_view> missingMessage);

// How many build-information resources this process has loaded (holders load theirs once).
int buildInfoLoadCount();

}  // namespace kelv::constants
