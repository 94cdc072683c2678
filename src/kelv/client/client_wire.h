// The encoders of the client's first message: big-endian integers, UTF-8 texts with a
// byte count (the count -1 for an absent text), lists and maps with an element count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/byte_stream.h"

namespace kelv::client {

// A map whose iteration order is its insertion order.
using StringMap = std::vector<std::pair<std::string, std::string>>;

// Four bytes, most significant first.
void writeInt(platform::OutputStream& out, std::int32_t value);
// The byte count as an int, then the bytes; an absent text is the int -1 alone.
void writeString(platform::OutputStream& out, const std::optional<std::string>& text);
void writeString(platform::OutputStream& out, std::string_view text);
inline void writeString(platform::OutputStream& out, const std::string& text) {
  writeString(out, std::string_view(text));
}
inline void writeString(platform::OutputStream& out, const char* text) {
  writeString(out, std::string_view(text));
}
// The element count, then each element as a string.
void writeArgs(const std::vector<std::string>& args, platform::OutputStream& out);
// The entry count, then each key and value as strings, in the map's order.
void writeMap(const StringMap& map, platform::OutputStream& out);

}  // namespace kelv::client
