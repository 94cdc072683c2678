/*
 * Writes the basic pieces of the client's first message to a stream. Lists and maps write a count
 * and pass their items to writeString, which uses writeInt for the byte count.
 */
#include "kelv/client/client_wire.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace kelv::client {

void writeInt(platform::OutputStream& out, std::int32_t value) {
  // Each std::byte keeps the low 8 bits of its shifted value: 258 goes out as 00 00 01 02, and -1
  // as FF FF FF FF.
  auto u = static_cast<std::uint32_t>(value);
  std::array<std::byte, 4> bytes = {std::byte(u >> 24), std::byte(u >> 16), std::byte(u >> 8),
                                    std::byte(u)};
  out.write(bytes);
}

void writeString(platform::OutputStream& out, std::string_view text) {
  // Checked before anything is written; a larger size would not fit the int and could turn
  // negative, like the -1 for an absent text.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("text too long for the daemon protocol");
  }
  writeInt(out, static_cast<std::int32_t>(text.size()));
  out.write(text);
}

void writeString(platform::OutputStream& out, const std::optional<std::string>& text) {
  if (!text) {
    writeInt(out, -1);
    return;
  }
  writeString(out, std::string_view(*text));
}

void writeArgs(const std::vector<std::string>& args, platform::OutputStream& out) {
  writeInt(out, static_cast<std::int32_t>(args.size()));
  for (const auto& a : args) writeString(out, std::string_view(a));
}

void writeMap(const StringMap& map, platform::OutputStream& out) {
  writeInt(out, static_cast<std::int32_t>(map.size()));
  for (const auto& [k, v] : map) {
    writeString(out, std::string_view(k));
    writeString(out, std::string_view(v));
  }
}

}  // namespace kelv::client
