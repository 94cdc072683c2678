// Texts and files embedded in the program as named resources (src/kelv/resources/).
#pragma once

#include <optional>
#include <string_view>

namespace kelv::resources {

// The bytes of the resource with this full name ("kelv/util/BuildInfo.buildinfo.properties"),
// or nothing when the program holds no such resource.
std::optional<std::string_view> findResource(std::string_view name);

}  // namespace kelv::resources
