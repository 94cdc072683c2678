// Identity forms of objects in log lines: the type name, "@" and a hash of the object's
// identity in lower-case hexadecimal (one to eight digits).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kelv::client {

inline std::string identityHashHex(const void* object) {
  auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object));
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  char text[9];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(x & 0xffffffffu));
  return text;
}

inline std::string identityForm(std::string_view typeName, const void* object) {
  return std::string(typeName) + "@" + identityHashHex(object);
}

}  // namespace kelv::client
