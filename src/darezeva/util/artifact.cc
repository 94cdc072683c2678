/*
 * Builds, copies, compares, hashes and prints an artifact held as a handle to a constant record.
 * Factories and setters all end in make, which allocates a new record, so handles already given
 * out never see a change. Setters pass on the map handles they do not replace, while new maps go
 * through shared first. Equality relies on that sharing to skip deep comparisons.
 */
#include "darezeva/util/artifact.h"

#include <array>
#include <utility>

#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/url.h"

namespace darezeva::util {
namespace {

namespace m3 = platform::murmur3;

// Each map type has its own static empty map, which is never freed. Callers receive a pointer to
// const, since a write through it would show in every artifact that uses the same map.
template <class Map>
std::shared_ptr<const Map> shared(Map map) {
  // Most artifacts have neither checksums nor related files: they share one empty map.
  static const auto* const kEmpty = new std::shared_ptr<const Map>(std::make_shared<const Map>());
  if (map.empty()) return *kEmpty;
  return std::make_shared<const Map>(std::move(map));
}

constexpr std::array<std::pair<std::string_view, bool>, 3> kChangingMarkers = {{
    {"?changing", true},
    {"?changing=true", true},
    {"?changing=false", false},
}};

}  // namespace

Artifact Artifact::make(std::string url, std::shared_ptr<const ChecksumUrls> checksumUrls,
                        std::shared_ptr<const Extra> extra, bool changing, bool optional,
                        std::optional<Authentication> authentication) {
  return Artifact(std::make_shared<const Rep>(std::move(url), std::move(checksumUrls),
                                              std::move(extra), changing, optional,
                                              std::move(authentication)));
}

Artifact Artifact::apply(std::string url) {
  return make(std::move(url), shared(ChecksumUrls()), shared(Extra()), false, false, std::nullopt);
}

Artifact Artifact::apply(std::string url, ChecksumUrls checksumUrls, Extra extra, bool changing,
                         bool optional, std::optional<Authentication> authentication) {
  return make(std::move(url), shared(std::move(checksumUrls)), shared(std::move(extra)), changing,
              optional, std::move(authentication));
}

Artifact Artifact::fromUrl(std::string_view url) {
  // A marker counts only at the very end of the URL, and one at most is removed:
  // "a.jar?changing=false" gives "a.jar" with changing false, while "a.jar?changing&x=1" is kept
  // whole. No marker is a suffix of another, so their order does not matter.
  for (const auto& [marker, changing] : kChangingMarkers) {
    if (url.ends_with(marker)) {
      return apply(std::string(url.substr(0, url.size() - marker.size()))).withChanging(changing);
    }
  }
  return apply(std::string(url));
}

Artifact Artifact::withUrl(std::string url) const {
  return make(std::move(url), rep_->checksumUrls, rep_->extra, changing(), optional(),
              authentication());
}

Artifact Artifact::withChecksumUrls(ChecksumUrls checksumUrls) const {
  // Going through shared again means that clearing the checksums returns to the common empty map.
  return make(url(), shared(std::move(checksumUrls)), rep_->extra, changing(), optional(),
              authentication());
}

Artifact Artifact::withExtra(Extra extra) const {
  return make(url(), rep_->checksumUrls, shared(std::move(extra)), changing(), optional(),
              authentication());
}

Artifact Artifact::withChanging(bool changing) const {
  return make(url(), rep_->checksumUrls, rep_->extra, changing, optional(), authentication());
}

Artifact Artifact::withOptional(bool optional) const {
  return make(url(), rep_->checksumUrls, rep_->extra, changing(), optional, authentication());
}

Artifact Artifact::withAuthentication(std::optional<Authentication> authentication) const {
  return make(url(), rep_->checksumUrls, rep_->extra, changing(), optional(),
              std::move(authentication));
}

std::int32_t Artifact::hashCode() const {
  // Covers the same six fields as operator==, so equal artifacts hash alike; a field added to one
  // must be added to the other. Related artifacts contribute their own hashCode, recursively.
  return rep_->hash.get([this] {
    const auto text = [](const std::string& s) { return platform::textHash(s); };
    const auto& auth = authentication();
    return platform::murmur3::namedProductHash(
        m3::kProductSeed, "Artifact",
        {text(url()), m3::mapHash(checksumUrls(), text, text),
         m3::mapHash(extra(), text, [](const Artifact& a) { return a.hashCode(); }),
         platform::hashBool(changing()), platform::hashBool(optional()),
         auth ? m3::someHash(auth->hashCode()) : platform::noneHash()});
  });
}

std::string Artifact::toString() const {
  // The views point at the keys of this artifact's map, so the list must not outlive it.
  std::vector<std::pair<std::string_view, std::string>> checksums;
  checksums.reserve(checksumUrls().size());
  for (const auto& [algorithm, location] : checksumUrls()) {
    // Checksum locations are masked like the main URL, so neither is printed raw.
    checksums.emplace_back(algorithm, platform::maskedUrl(location));
  }
  return platform::printRecord("Artifact", platform::maskedUrl(url()),
                               platform::printedMap(checksums), platform::printedMap(extra()),
                               changing(), optional(), authentication());
}

bool operator==(const Artifact& a, const Artifact& b) noexcept {
  if (a.rep_ == b.rep_) return true;
  const Artifact::Rep& x = *a.rep_;
  const Artifact::Rep& y = *b.rep_;
  // Equal map pointers settle a comparison without walking the maps, as with two artifacts without
  // checksums. Otherwise contents are compared, and for extra this recurses into the related
  // artifacts.
  return x.url == y.url &&
         (x.checksumUrls == y.checksumUrls || *x.checksumUrls == *y.checksumUrls) &&
         (x.extra == y.extra || *x.extra == *y.extra) && x.changing == y.changing &&
         x.optional == y.optional && x.authentication == y.authentication;
}

std::ostream& operator<<(std::ostream& out, const Artifact& artifact) {
  return out << artifact.toString();
}

}  // namespace darezeva::util
