#include "darezeva/internal/platform_repository_parser.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "darezeva/cache/cache_url.h"
#include "darezeva/internal/shared_repository_parser.h"
#include "darezeva/ivy/ivy_repository.h"
#include "darezeva/local_repositories.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/util/authentication.h"
#include "platform/text.h"
#include "platform/url.h"

namespace darezeva::internal {
namespace {

using Result = util::Either<std::string, PlatformRepositoryParser::RepositoryPtr>;

// `text` with every copy of `location` masked.
std::string masking(std::string text, std::string_view location) {
  const std::string masked = platform::maskedUrl(location);
  if (masked == location || location.empty()) return text;
  for (std::size_t at = text.find(location); at != std::string::npos;
       at = text.find(location, at + masked.size())) {
    text.replace(at, location.size(), masked);
  }
  return text;
}

// The scheme of a URL text as written (not lower-cased): the text before its first ":",
// after the blanks the URL parser skips.
std::string_view writtenScheme(std::string_view location) {
  const std::string_view trimmed = platform::trim(location);
  return trimmed.substr(0, trimmed.find(':'));
}

// The URL without its user information and fragment.
std::string withoutUserInfo(const platform::Url& url) {
  std::string out = url.protocol + "://" + url.host;
  if (url.port != -1) out += ":" + std::to_string(url.port);
  out += url.path;
  if (url.query) out += "?" + *url.query;
  return out;
}

// The user information of a URL ends at the first "/", "?" or "#" after "//", so a
// password holding one unescaped ("https://alice:pa/SECRET@host/") would become a host, a
// path and a fragment, shown in messages and kept in folder names. Such a text has a ":"
// and no "@" in its host part, and an "@" further on. The location as it may be shown:
// the scheme, "//****@" and what follows the last "@"; nothing for another text.
std::optional<std::string> withUnescapedUserInfo(std::string_view location) {
  const std::string_view text = platform::trim(location);
  const std::size_t scheme = text.find("://");
  if (scheme == std::string_view::npos ||
      text.substr(0, scheme).find_first_of("/?#@") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t start = scheme + 3;
  const std::size_t end = text.find_first_of("/?#", start);
  const std::size_t at = text.rfind('@');
  if (end == std::string_view::npos || at == std::string_view::npos || at < end) {
    return std::nullopt;
  }
  const std::string_view hostPart = text.substr(start, end - start);
  if (hostPart.find(':') == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(0, start)) + "****@" + std::string(text.substr(at + 1));
}

Result movedUserInfo(const PlatformRepositoryParser::RepositoryPtr& repository,
                     const platform::Url& url, std::string_view location) {
  // Written percent-encoded where they hold "/", "?", "#", "@" or ":": decoded here.
  const std::string& userInfo = *url.userInfo;
  const std::size_t colon = userInfo.find(':');
  std::optional<std::string> password;
  if (colon != std::string::npos) password = platform::percentDecoded(userInfo.substr(colon + 1));
  const util::Authentication authentication = util::Authentication::apply(
      platform::percentDecoded(userInfo.substr(0, colon)), std::move(password),
      /*optional=*/false, std::nullopt,
      /*httpsOnly=*/writtenScheme(location) != "http", /*passOnRedirect=*/false);
  std::string root = withoutUserInfo(url);
  if (const auto* maven = dynamic_cast<const maven::MavenRepository*>(repository.get())) {
    return Result(maven->withRoot(std::move(root))->withAuthentication(authentication));
  }
  const auto& ivy = dynamic_cast<const ivy::IvyRepository&>(*repository);
  const ivy::Pattern::Chunks& chunks = ivy.pattern().chunks();
  ivy::Pattern::Chunks rewritten{ivy::Pattern::Chunk::Const{std::move(root)}};
  auto rest = chunks.begin();
  while (rest != chunks.end() && rest->getIf<ivy::Pattern::Chunk::Const>() != nullptr) ++rest;
  rewritten.insert(rewritten.end(), rest, chunks.end());
  return Result(
      ivy.withPattern(ivy::Pattern(std::move(rewritten)))->withAuthentication(authentication));
}

}  // namespace

Result PlatformRepositoryParser::repository(std::string_view text) {
  if (text == "ivy2local" || text == "ivy2Local") return Result(LocalRepositories::ivy2Local());
  if (text == "ivy2cache" || text == "ivy2Cache") {
    return Result(LocalRepositories::Dangerous::ivy2Cache());
  }
  if (text == "m2Local" || text == "m2local") {
    return Result(LocalRepositories::Dangerous::maven2Local());
  }
  Result named = SharedRepositoryParser::repository(text);
  if (!named) return named;
  return checkLocation(*named);
}

Result PlatformRepositoryParser::checkLocation(const RepositoryPtr& repository) {
  std::string location;
  if (const auto* maven = dynamic_cast<const maven::MavenRepository*>(repository.get())) {
    location = maven->root();
  } else if (const auto* ivy = dynamic_cast<const ivy::IvyRepository*>(repository.get())) {
    location = ivy->pattern().constStart();
  } else {
    return Result(repository);
  }
  if (const std::optional<std::string> shown = withUnescapedUserInfo(location)) {
    return Result(std::unexpect,
                  "Error parsing URL " + *shown +
                      " (its user information holds a \"/\", \"?\" or \"#\" that is not "
                      "percent-encoded: write them as %2F, %3F and %23, and an \"@\" of the "
                      "path as %40)");
  }
  platform::Url url;
  try {
    url = cache::CacheUrl::url(location);
  } catch (const platform::MalformedUrlError& error) {
    std::string message = "Error parsing URL " + platform::maskedUrl(location);
    if (const std::string reason = error.what(); !reason.empty()) {
      message += " (" + masking(reason, location) + ")";
    }
    if (location.find('/') == std::string::npos) return Result(std::unexpect, std::move(message));
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(location, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
      return Result(std::unexpect,
                    message + ", and " + platform::maskedUrl(location) + " not a directory");
    }
    // A path that names nothing yet or a folder: it holds no user information.
    return Result(repository);
  }
  if (!url.userInfo) return Result(repository);
  return movedUserInfo(repository, url, location);
}

}  // namespace darezeva::internal
