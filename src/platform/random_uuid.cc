/*
 * Draws 16 bytes from the kernel's random source, overwrites the version and variant bits, and
 * writes them out as dashed hex.
 */
#include "platform/random_uuid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/io_error.h"

namespace platform {

std::string randomUuid() {
  std::array<std::uint8_t, 16> b{};
  std::size_t filled = 0;
  while (filled < b.size()) {
    // A call may deliver fewer bytes than asked, so each round continues at `filled`.
    const ssize_t n = ::getrandom(b.data() + filled, b.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError::fromErrno("getrandom");
    }
    filled += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // IETF variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Splits the digits 8-4-4-4-12; 32 digits and 4 dashes make the 36 reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0f];
  }
  return out;
}

}  // namespace platform
