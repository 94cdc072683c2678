/*
 * Reads dependency versions and attributes of Gradle modules as plain text, and resolves the file
 * URLs of variants against the module version's folder. A file URL is either absolute and on the
 * folder's host, in which case it is returned unchanged, or relative, in which case it is rebuilt
 * segment by segment so that it stays below the folder. Everything else comes back as an error
 * text carrying the masked URL.
 */
#include "darezeva/maven/gradle_module.h"

#include <algorithm>
#include <cctype>

#include "darezeva/util/path_segment.h"
#include "platform/uri.h"
#include "platform/url.h"

namespace darezeva::maven {

tsl::ordered_map<std::string, std::string> GradleModule::ModuleDependency::version() const {
  tsl::ordered_map<std::string, std::string> texts;
  // Entries whose value is not a plain string are left out, so a missing key here does not mean
  // that the version object lacks it.
  for (const auto& [key, value] : versionObject)
    if (const auto* one = std::get_if<std::string>(&value.value)) texts.emplace(key, *one);
  return texts;
}

const std::map<std::string, std::string>& GradleModule::Variant::attributesMap() const {
  return attributesMap_.get([this] {
    std::map<std::string, std::string> texts;
    for (const auto& [name, value] : attributes) texts.emplace(name, value.value);
    return texts;
  });
}

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The characters are taken as unsigned because `std::tolower` is undefined for negative values
  // other than EOF.
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool isWebProtocol(std::string_view scheme) {
  return equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https");
}

// Escapes of ".", "/" and "\" would let a path leave its folder once a server decodes it.
bool hasEscapedSeparatorOrDot(std::string_view path) {
  for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
    // A "%" at the very end is harmless: `substr` then returns an empty or shorter code, which
    // matches none of the three.
    const std::string_view code = path.substr(at + 1, 2);
    if (equalsIgnoringCase(code, "2e") || equalsIgnoringCase(code, "2f") ||
        equalsIgnoringCase(code, "5c"))
      return true;
  }
  return false;
}

}  // namespace

util::Either<std::string, std::string> GradleModule::variantFileUrl(
    std::string_view versionFolderUrl, std::string_view fileUrl) {
  const auto refused = [&](std::string_view why) {
    return std::unexpected("refused variant file URL " + platform::maskedUrl(fileUrl) + ": " +
                           std::string(why));
  };
  if (std::ranges::any_of(fileUrl, [](unsigned char c) { return c < 0x20 || c == 0x7f; }) ||
      fileUrl.find('\\') != std::string_view::npos)
    return refused("control character or backslash");
  const std::optional<platform::Uri> uri = platform::Uri::parse(fileUrl);
  if (!uri.has_value()) return refused("malformed");
  if (uri->scheme.has_value()) {
    if (!isWebProtocol(*uri->scheme)) return refused("only http and https URLs are taken");
    // A folder URL that does not parse leaves this empty, and the test below turns that into a
    // refusal instead of letting the exception out.
    std::optional<platform::Url> folder;
    try {
      folder = platform::Url::parse(versionFolderUrl);
    } catch (const platform::MalformedUrlError&) {
    }
    if (!folder.has_value() || !isWebProtocol(folder->protocol) || !uri->host.has_value() ||
        !equalsIgnoringCase(*uri->host, folder->host))
      return refused("not on the repository's host");
    return std::string(fileUrl);
  }
  // A form such as "//host/x" has an authority but no scheme, and is refused even when it names
  // the repository's own host.
  if (uri->authority.has_value()) return refused("not on the repository's host");
  if (uri->path.empty() || uri->path.starts_with('/'))
    return refused("not under the module version's folder");
  if (hasEscapedSeparatorOrDot(uri->path)) return refused("escaped dot or separator");
  // Holds the path resolved so far: "a/./b/../c.jar" grows to a, b, loses b at "..", and ends as
  // a, c.jar.
  std::vector<std::string_view> segments;
  std::string_view rest = uri->path;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    const util::SegmentKind kind = util::segmentKindOf(segment);
    // "..;x" climbs like ".." on servers that drop path parameters.
    if ((kind == util::SegmentKind::kParent && segment != "..") ||
        (kind == util::SegmentKind::kCurrent && segment != ".")) {
      return refused("dot segment with a path parameter");
    }
    if (segment == "..") {
      // The check runs at every step, so "../x/a.jar" is refused at once, whatever follows the
      // climb.
      if (segments.empty()) return refused("not under the module version's folder");
      // An empty segment between slashes is skipped, but one after the last slash is kept, so that
      // "a/" can be recognised below as a folder and refused.
      segments.pop_back();
    } else if (segment != "." && !(segment.empty() && slash != std::string_view::npos)) {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (segments.empty() || segments.back().empty())
    return refused("not a file under the module version's folder");
  std::string url(versionFolderUrl);
  if (!url.ends_with('/')) url += '/';
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) url += '/';
    url += segments[i];
  }
  // Only the path was normalised; the query is appended as it was parsed, and a fragment is not
  // carried over.
  if (uri->query.has_value()) url += "?" + *uri->query;
  return url;
}

// Leaves out the cached `attributesMap_`, which derives from `attributes`, so having computed it
// does not affect equality.
bool operator==(const GradleModule::Variant& a, const GradleModule::Variant& b) {
  return a.name == b.name && a.attributes == b.attributes && a.dependencies == b.dependencies &&
         a.dependencyConstraints == b.dependencyConstraints && a.files == b.files &&
         a.availableAt == b.availableAt && a.capabilities == b.capabilities;
}

}  // namespace darezeva::maven
