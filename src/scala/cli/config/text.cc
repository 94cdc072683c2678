/*
 * Decodes bytes to UTF-8 text with replacements, and joins texts.
 */
#include "scala/cli/config/text.h"

#include "platform/utf16.h"

namespace scala::cli::config {

std::string decodeUtf8Lossy(std::string_view bytes) {
  // The valid prefix is copied in one go; the loop decodes only the rest, each call moving `pos`
  // forward.
  const std::size_t valid = platform::validUtf8PrefixLength(bytes);
  std::string out(bytes.substr(0, valid));
  std::size_t pos = valid;
  while (pos < bytes.size()) platform::appendUtf8(out, platform::decodeUtf8(bytes, pos));
  return out;
}

std::string joinTexts(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace scala::cli::config
