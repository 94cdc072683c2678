// One downloadable file: its location, the locations of its checksum files, the related
// files that go with it, whether its content may change, whether its absence is
// acceptable, and the credentials that reach it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "darezeva/util/authentication.h"
#include "platform/lazy.h"
#include "platform/record.h"

namespace darezeva::util {

// A cheap handle to an immutable value; copies made by the setters share the maps they
// do not replace. The hash is computed on first use, once, and kept.
class Artifact {
 public:
  // Checksum algorithm name ("MD5", "SHA-1", "SHA-256") to the checksum file's location.
  using ChecksumUrls = std::map<std::string, std::string>;
  // Role ("sig", "metadata", "check", "cache-errors" ...) to the related artifact.
  using Extra = std::map<std::string, Artifact>;

  // The file at `url`: no checksums, no related files, not changing, not optional, no
  // credentials.
  static Artifact apply(std::string url);
  static Artifact apply(std::string url, ChecksumUrls checksumUrls, Extra extra, bool changing,
                        bool optional, std::optional<Authentication> authentication);

  // apply(url) after taking a final "?changing" or "?changing=true" (changing) or
  // "?changing=false" (not changing) off the text; the comparison is exact and
  // case-sensitive, and any other ending stays part of the URL.
  static Artifact fromUrl(std::string_view url);

  const std::string& url() const noexcept { return rep_->url; }
  const ChecksumUrls& checksumUrls() const noexcept { return *rep_->checksumUrls; }
  const Extra& extra() const noexcept { return *rep_->extra; }
  bool changing() const noexcept { return rep_->changing; }
  bool optional() const noexcept { return rep_->optional; }
  const std::optional<Authentication>& authentication() const noexcept {
    return rep_->authentication;
  }

  // Copies with one field replaced.
  [[nodiscard]] Artifact withUrl(std::string url) const;
  [[nodiscard]] Artifact withChecksumUrls(ChecksumUrls checksumUrls) const;
  [[nodiscard]] Artifact withExtra(Extra extra) const;
  [[nodiscard]] Artifact withChanging(bool changing) const;
  [[nodiscard]] Artifact withOptional(bool optional) const;
  [[nodiscard]] Artifact withAuthentication(std::optional<Authentication> authentication) const;

  // The product hash of the six fields; computed once, under the value's own lock.
  std::int32_t hashCode() const;
  // "Artifact(url, Map(SHA-1 -> url.sha1), Map(), false, false, None)", maps in key
  // order. A password in a URL shows as "user:****@host", and the credentials print in
  // their own masked form.
  std::string toString() const;

  // Whether both handles share one value; equality never depends on it.
  bool isSameInstance(const Artifact& other) const noexcept { return rep_ == other.rep_; }
  friend bool operator==(const Artifact& a, const Artifact& b) noexcept;

  static constexpr std::string_view productPrefix() { return "Artifact"; }
  static constexpr int productArity() { return 6; }
  [[nodiscard]] platform::ProductElement productElement(int n) const {
    return platform::productElementOf(n, url(), checksumUrls(), extra(), changing(), optional(),
                                      authentication());
  }

 private:
  struct Rep {
    std::string url;
    std::shared_ptr<const ChecksumUrls> checksumUrls;
    std::shared_ptr<const Extra> extra;
    bool changing;
    bool optional;
    std::optional<Authentication> authentication;
    platform::OnceValue<std::int32_t> hash;
  };

  explicit Artifact(std::shared_ptr<const Rep> rep) noexcept : rep_(std::move(rep)) {}
  static Artifact make(std::string url, std::shared_ptr<const ChecksumUrls> checksumUrls,
                       std::shared_ptr<const Extra> extra, bool changing, bool optional,
                       std::optional<Authentication> authentication);

  std::shared_ptr<const Rep> rep_;
};

std::ostream& operator<<(std::ostream& out, const Artifact& artifact);

}  // namespace darezeva::util
