#pragma once

#include <string>
#include <typeinfo>

namespace platform {

// The readable name of a type as the compiler spells it ("platform::IoError"); the mangled
// name when it cannot be demangled.
[[nodiscard]] std::string demangledTypeName(const std::type_info& type);

}  // namespace platform
