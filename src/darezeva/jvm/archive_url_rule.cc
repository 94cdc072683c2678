/*
 * Decides from the text of a URL alone whether it may be fetched; nothing is opened or resolved.
 * forIndexRepository fixes the file permission from the repository's scheme, and refusal then
 * checks each URL against it. Both use schemeOf, so they agree on what a scheme is.
 */
#include "darezeva/jvm/archive_url_rule.h"

#include "platform/text.h"

namespace darezeva::jvm {
namespace {

// The lower-cased scheme of an absolute URL, or nothing when the text has none.
std::optional<std::string> schemeOf(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(url[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = url[i];
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  return platform::toLowerAscii(url.substr(0, colon));
}

}  // namespace

ArchiveUrlRule ArchiveUrlRule::forIndexRepository(std::string_view repositoryUrl) {
  // An absent scheme compares unequal to "file", so a plain path such as "/repo" gives the
  // https-only rule.
  return ArchiveUrlRule(schemeOf(repositoryUrl) == "file");
}

std::optional<std::string> ArchiveUrlRule::refusal(std::string_view url) const {
  const std::optional<std::string> scheme = schemeOf(url);
  if (scheme == "https") {
    const std::string_view rest = url.substr(6);
    if (rest.starts_with("//") && rest.size() > 2 && rest[2] != '/') return std::nullopt;
  } else if (scheme == "file" && allowFile_) {
    return std::nullopt;
  }
  return "Refusing to fetch the runtime archive " + std::string(url) +
         (allowFile_ ? " (only https and file URLs are allowed)"
                     : " (only https URLs are allowed)");
}

std::string ArchiveUrlRule::toString() const {
  return std::string("ArchiveUrlRule(") + (allowFile_ ? "true" : "false") + ")";
}

}  // namespace darezeva::jvm
