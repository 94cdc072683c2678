// The lookup of the runtime index and the entries it yields.
#include <algorithm>
#include <utility>

#include "darezeva/jvm/jvm_channel.h"
#include "darezeva/jvm/jvm_index.h"
#include "darezeva/version/latest.h"
#include "darezeva/version/version_order.h"
#include "darezeva/version/version_parse.h"
#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::jvm {
namespace {

using Result = util::Either<std::string, std::vector<JvmIndexEntry>>;

// The version keys all start with "1." (also when there are none), so a request such as
// "8" means "1.8"; "1" and "1+" already mean the whole "1." line.
std::string adjustedRequest(const JvmIndex::Versions& versions, const std::string& request) {
  // An empty map passes this test too, so with no keys at all a request of "8" is still rewritten,
  // to "1.8".
  const bool allOldStyle = std::all_of(versions.begin(), versions.end(), [](const auto& entry) {
    return entry.first.starts_with("1.");
  });
  // With the keys "1.8.0" and "1.11.0", "11" becomes "1.11" while "1.8" stays as it is. Without
  // the two exceptions "1" would turn into "1.1" and "1+" into "1.1+", which no longer cover the
  // whole line.
  if (allOldStyle && !request.starts_with("1.") && request != "1" && request != "1+") {
    return "1." + request;
  }
  return request;
}

// The request's constraint when it (or, failing that, the request + "+") parses to an
// interval without a preferred version.
std::optional<version::VersionConstraint> intervalOf(const std::string& request) {
  // The order matters: the text is tried as written, and only if that is invalid or names a
  // preferred version is "+" added. A request that is already an interval is thus taken literally,
  // while "17" can fall through to "17+".
  for (const std::string& text : {request, request + "+"}) {
    version::VersionConstraint constraint = version::VersionParse::eagerVersionConstraint(text);
    if (constraint.isValid() && !constraint.preferred()) return constraint;
  }
  return std::nullopt;
}

// The candidate version keys for the request, ascending, or the error text.
util::Either<std::string, std::vector<std::string>> candidates(const JvmIndex::Versions& versions,
                                                               const std::string& name,
                                                               const std::string& request) {
  // An exact key wins before any parsing, so it yields that single version even where the same
  // text could also be read as a range.
  if (versions.contains(request)) return std::vector<std::string>{request};
  std::vector<std::pair<version::Version, std::string>> matching;
  // A request for the latest version filters nothing: every key becomes a candidate, in ascending
  // order.
  if (version::Latest::apply(request)) {
    for (const auto& [key, descriptor] : versions)
      matching.emplace_back(version::Version(key), key);
  } else {
    const std::optional<version::VersionConstraint> constraint = intervalOf(request);
    if (!constraint) return std::unexpected("Invalid version constraint '" + request + "'");
    for (const auto& [key, descriptor] : versions) {
      version::Version parsed(key);
      // The original key is kept beside its parsed form, since the lookup later needs the exact
      // text to find the descriptor.
      if (constraint->interval().contains(parsed)) matching.emplace_back(std::move(parsed), key);
    }
  }
  if (matching.empty()) {
    // The message quotes the adjusted request, so a caller who asked for "8" may read "1.8" here.
    return std::unexpected("No " + name + " version matching '" + request + "' found");
  }
  // Sorting goes by parsed version rather than by text, which puts "1.9" before "1.10".
  version::sortVersions(matching,
                        [](const auto& entry) -> const version::Version& { return entry.first; });
  std::vector<std::string> keys;
  keys.reserve(matching.size());
  for (auto& entry : matching) keys.push_back(std::move(entry.second));
  return keys;
}

}  // namespace

// Narrows the index by operating system, architecture, name and version in turn, and returns the
// text of the first step that fails. The result is all or nothing: one unusable descriptor among
// the matching versions discards the others. On success the list is never empty, because
// `candidates` reports an error when nothing matches.
Result JvmIndex::lookup(const std::string& name, const std::string& version,
                        const std::optional<std::string>& os,
                        const std::optional<std::string>& architecture) const {
  // The current system is worked out only when the caller names none, so an explicit value still
  // works where that detection would fail.
  util::Either<std::string, std::string> osName =
      os ? util::Either<std::string, std::string>(*os) : JvmChannel::currentOs();
  if (!osName) return std::unexpected(osName.error());
  util::Either<std::string, std::string> archName =
      architecture ? util::Either<std::string, std::string>(*architecture)
                   : JvmChannel::currentArchitecture();
  if (!archName) return std::unexpected(archName.error());

  const auto forOs = content_.find(*osName);
  if (forOs == content_.end()) return std::unexpected("No JVM found for OS " + *osName);
  const auto forArch = forOs->second.find(*archName);
  if (forArch == forOs->second.end()) {
    return std::unexpected("No JVM found for OS " + *osName + " and CPU architecture " + *archName);
  }
  // The prefix is applied to the search key alone; the entries and error messages keep the name as
  // the caller gave it.
  const auto forName = forArch->second.find(namePrefix_.value_or("") + name);
  if (forName == forArch->second.end()) return std::unexpected("JVM " + name + " not found");
  const Versions& versions = forName->second;

  const std::string request = adjustedRequest(versions, version);
  auto keys = candidates(versions, name, request);
  if (!keys) return std::unexpected(std::move(keys.error()));

  std::vector<JvmIndexEntry> entries;
  entries.reserve(keys->size());
  for (const std::string& key : *keys) {
    // `at` cannot miss, since each key was taken from this same map; what may be absent is the
    // descriptor stored under it.
    const std::optional<std::string>& descriptor = versions.at(key);
    if (!descriptor) return std::unexpected("Missing url descriptor for " + name + " " + key);
    auto parsed = parseDescriptor(*descriptor);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    entries.emplace_back(*osName, *archName, name, key, parsed->first, std::move(parsed->second));
  }
  return entries;
}

std::string JvmIndexEntry::toString() const {
  return platform::printRecord(productPrefix(), os_, architecture_, name_, version_, archiveType_,
                               url_);
}

// Covers the same six fields that equality compares, so equal entries hash alike. Their order
// counts and follows `productElement`.
std::int32_t JvmIndexEntry::hashCode() const noexcept {
  return platform::murmur3::namedProductHash(
      platform::murmur3::kProductSeed, productPrefix(),
      {platform::textHash(os_), platform::textHash(architecture_), platform::textHash(name_),
       platform::textHash(version_), archiveType_.hashCode(), platform::textHash(url_)});
}

std::ostream& operator<<(std::ostream& out, const JvmIndexEntry& entry) {
  return out << entry.toString();
}

}  // namespace darezeva::jvm
