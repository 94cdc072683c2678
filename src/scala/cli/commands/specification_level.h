// How binding a setting of the configuration database is for the tool that defines it.
#pragma once

#include <cstdint>
#include <string_view>

namespace scala::cli::commands {

enum class SpecificationLevel : std::uint8_t {
  MUST,
  SHOULD,
  IMPLEMENTATION,
  EXPERIMENTAL,
  RESTRICTED
};

// The level's name: "MUST", "SHOULD", "IMPLEMENTATION", "EXPERIMENTAL", "RESTRICTED".
[[nodiscard]] constexpr std::string_view toString(SpecificationLevel level) noexcept {
  switch (level) {
    case SpecificationLevel::MUST:
      return "MUST";
    case SpecificationLevel::SHOULD:
      return "SHOULD";
    case SpecificationLevel::IMPLEMENTATION:
      return "IMPLEMENTATION";
    case SpecificationLevel::EXPERIMENTAL:
      return "EXPERIMENTAL";
    case SpecificationLevel::RESTRICTED:
      return "RESTRICTED";
  }
  return "";
}

}  // namespace scala::cli::commands
