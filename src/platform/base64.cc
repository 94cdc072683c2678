/*
 * Converts between bytes and Base64 text with libcrypto's block functions. Encoding sizes the
 * result up front; decoding first checks the text itself and completes its padding, because the
 * block decoder wants whole groups of four.
 */
#include "platform/base64.h"

#include <openssl/evp.h>

namespace platform {
namespace {

bool isBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  // Each started group of three bytes gives four characters: 5 bytes give 4 * (7 / 3) = 8. The NUL
  // that EVP_EncodeBlock appends falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string base64Encode(std::string_view bytes) {
  return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> base64Decode(std::string_view text) {
  // The decoder skips blanks and accepts input without padding only when told its length, so
  // the characters are checked here and the padding completed before it runs.
  std::size_t letters = 0;
  while (letters < text.size() && isBase64Letter(text[letters])) ++letters;
  const std::size_t padding = text.size() - letters;
  for (std::size_t i = letters; i < text.size(); ++i) {
    if (text[i] != '=') {
      throw Base64Error(std::string("Illegal base64 character '") + text[i] + "' at index " +
                        std::to_string(i));
    }
  }
  // One leftover letter holds only 6 bits, less than a byte. "QQ" and "QQ==" pass, "QQ=" does not.
  if (letters % 4 == 1 || padding > 2 || (padding > 0 && (letters + padding) % 4 != 0)) {
    throw Base64Error("Invalid base64 length or padding: " + std::to_string(text.size()));
  }
  std::string padded(text.substr(0, letters));
  // Six letters need 2; the outer % 4 turns the 4 for complete groups into 0.
  const std::size_t fill = (4 - letters % 4) % 4;
  padded.append(fill, '=');
  std::vector<std::uint8_t> out(padded.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(padded.data()),
                                static_cast<int>(padded.size()));
  if (n < 0) throw Base64Error("Invalid base64 text");
  // EVP_DecodeBlock counts padding as zero bytes: "QQ==" yields 3, less 2 leaves 1.
  out.resize(static_cast<std::size_t>(n) - fill);
  return out;
}

}  // namespace platform
