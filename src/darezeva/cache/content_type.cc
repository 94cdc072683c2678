/*
 * Names a content type by testing the leading bytes against a fixed series of signatures and, when
 * none fits, against the layout of a tar header. The stream overload first gathers up to one
 * header block and hands it to the span overload, so the same bytes get the same answer either
 * way. Nothing is kept between calls, but the stream is left advanced past the bytes that were
 * looked at.
 */
#include "darezeva/cache/content_type.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace darezeva::cache {
namespace {

constexpr std::size_t kTarChecksumOffset = 148;
constexpr std::size_t kTarChecksumSize = 8;
constexpr std::size_t kTarMagicOffset = 257;

// A head too short to hold the magic at that offset is a plain mismatch, so short files can be
// tested against every signature.
bool startsWith(std::span<const std::byte> head, std::string_view magic, std::size_t offset = 0) {
  if (head.size() < offset + magic.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i) {
    if (head[offset + i] != static_cast<std::byte>(magic[i])) return false;
  }
  return true;
}

// A header block whose checksum field (octal, NUL- or blank-terminated) is the sum of its
// bytes with that field counted as blanks: how tar readers recognise pre-POSIX archives.
bool isTarHeader(std::span<const std::byte> head) {
  if (head.size() < ContentTypeDetector::kHeadBytes) return false;
  if (startsWith(head, "ustar", kTarMagicOffset)) return true;
  std::uint32_t recorded = 0;
  bool digits = false;
  for (std::size_t i = kTarChecksumOffset; i < kTarChecksumOffset + kTarChecksumSize; ++i) {
    const auto c = static_cast<char>(head[i]);
    // Blanks are skipped only ahead of the first digit; a later one ends the number, as a NUL
    // does. A field of two blanks, "644" and a NUL reads as 6*64 + 4*8 + 4 = 420.
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '7') break;
    recorded = recorded * 8 + static_cast<std::uint32_t>(c - '0');
    digits = true;
  }
  if (!digits) return false;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < ContentTypeDetector::kHeadBytes; ++i) {
    const bool inField = i >= kTarChecksumOffset && i < kTarChecksumOffset + kTarChecksumSize;
    sum += inField ? static_cast<std::uint32_t>(' ') : static_cast<std::uint32_t>(head[i]);
  }
  // An all-zero block sums to the blanks alone; it ends an archive rather than starting one.
  return sum == recorded && sum != kTarChecksumSize * static_cast<std::uint32_t>(' ');
}

}  // namespace

std::string ContentTypeDetector::detect(std::span<const std::byte> head) {
  using namespace std::string_view_literals;
  if (head.empty()) return "application/x-empty";
  if (startsWith(head, "\x1f\x8b"sv)) return "application/gzip";
  // The sv suffix keeps the trailing NUL in the signature, and splitting the literal stops the hex
  // escape from taking in the "7".
  if (startsWith(head,
                 "\xfd"
                 "7zXZ\0"sv))
    return "application/x-xz";
  if (startsWith(head, "BZh"sv)) return "application/x-bzip2";
  if (startsWith(head, "\x28\xb5\x2f\xfd"sv)) return "application/zstd";
  if (startsWith(head, "PK\x03\x04"sv) || startsWith(head, "PK\x05\x06"sv) ||
      startsWith(head, "PK\x07\x08"sv)) {
    return "application/zip";
  }
  if (startsWith(head, "!<arch>\n"sv)) return "application/x-archive";
  if (isTarHeader(head)) return "application/x-tar";
  return "application/octet-stream";
}

std::string ContentTypeDetector::detect(platform::InputStream& in) {
  std::array<std::byte, kHeadBytes> head{};
  std::size_t filled = 0;
  while (filled < head.size()) {
    // A read may bring fewer bytes than asked for, so only a full block or a read of 0 ends the
    // loop.
    const std::size_t n = in.read(std::span(head).subspan(filled));
    if (n == 0) break;
    filled += n;
  }
  return detect(std::span<const std::byte>(head.data(), filled));
}

}  // namespace darezeva::cache
