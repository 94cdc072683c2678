// Digests as tests write them down: lower-case hexadecimal of every byte, leading zeros
// kept (a checksum file's text).
#pragma once

#include <string>
#include <string_view>

#include "platform/message_digest.h"

namespace test_support {

// The bytes of `bytes` in lower-case hexadecimal, two digits each.
inline std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    hex += kDigits[(static_cast<unsigned char>(byte) >> 4) & 0xf];
    hex += kDigits[static_cast<unsigned char>(byte) & 0xf];
  }
  return hex;
}

// The digest of `content` by the standard algorithm name ("SHA-1", "SHA-256") in hexadecimal.
inline std::string hexDigest(std::string_view algorithm, std::string_view content) {
  platform::MessageDigest digest(algorithm);
  digest.update(content);
  return hexOf(digest.finish());
}

}  // namespace test_support
