/*
 * Shortens text to a terminal's width and makes URLs printable. Length test and cut count UTF-16
 * units while input and output stay UTF-8, so only text found too long is converted. The platform
 * is looked up once per process; the overload that takes a flag skips that lookup.
 */
#include "darezeva/cache/loggers/refresh_display.h"

#include <algorithm>

#include "platform/system_properties.h"
#include "platform/url.h"
#include "platform/utf16.h"

namespace darezeva::cache::loggers {
namespace {

bool windowsConsole() {
  static const bool windows =
      platform::SystemProperties::global().getOr("os.name", "").starts_with("Windows");
  return windows;
}

void appendEscape(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

}  // namespace

std::string RefreshDisplay::truncated(std::string_view text, std::int32_t width) {
  return truncated(text, width, windowsConsole());
}

std::string RefreshDisplay::truncated(std::string_view text, std::int32_t width, bool windows) {
  if (static_cast<std::int64_t>(platform::utf16Length(text)) <= width) return std::string(text);
  const std::u16string units = platform::toUtf16(text);
  // With width 10 a longer text keeps 9 units and the one-unit mark; on Windows it keeps 6 units
  // and three dots, 9 in all. The count is held at 0, as a negative one would become a huge size_t
  // and keep the whole text.
  const std::int64_t taken = static_cast<std::int64_t>(width) - (windows ? 4 : 1);
  std::string out = platform::toUtf8(std::u16string_view(units).substr(
      0, static_cast<std::size_t>(std::max<std::int64_t>(taken, 0))));
  out += windows ? "..." : "\u2026";
  return out;
}

std::string displayedUrl(std::string_view url) {
  const std::string masked = platform::maskedUrl(url);
  std::string out;
  out.reserve(masked.size());
  for (std::size_t i = 0; i < masked.size(); ++i) {
    const auto byte = static_cast<unsigned char>(masked[i]);
    if (byte < 0x20 || byte == 0x7F) {
      appendEscape(out, byte);
    } else if (byte == 0xC2 && i + 1 < masked.size() &&
               static_cast<unsigned char>(masked[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(masked[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: the C1 controls, which some terminals obey.
      appendEscape(out, byte);
      // The pre-increment consumes the second byte: C2 9B becomes "%C2%9B", while C2 A0 lies
      // outside the range and is copied unchanged.
      appendEscape(out, static_cast<unsigned char>(masked[++i]));
    } else {
      out += masked[i];
    }
  }
  return out;
}

bool isChecksumOrListing(std::string_view url) {
  return url.ends_with(".sha1") || url.ends_with(".sha256") || url.ends_with(".md5") ||
         url.ends_with("/");
}

}  // namespace darezeva::cache::loggers
