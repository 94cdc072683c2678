// The console size the Windows native bridge reports.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace darezeva::jniutils {

struct TerminalSize {
  std::int32_t width = 0;
  std::int32_t height = 0;

  // 31 * (31 + width) + height, wrapping at 32 bits.
  std::int32_t hashCode() const noexcept {
    const std::uint32_t h =
        31u * (31u + static_cast<std::uint32_t>(width)) + static_cast<std::uint32_t>(height);
    return static_cast<std::int32_t>(h);
  }
  // "TerminalSize{width=120, height=30}".
  std::string toString() const {
    return "TerminalSize{width=" + std::to_string(width) + ", height=" + std::to_string(height) +
           "}";
  }
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const TerminalSize& size) {
  return out << size.toString();
}

}  // namespace darezeva::jniutils
