#include "darezeva/credentials/direct_credentials.h"

#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/uri.h"

namespace darezeva::credentials {
namespace {

namespace m3 = platform::murmur3;

std::int32_t optionalHash(const std::optional<std::string>& v) {
  return v ? m3::someHash(platform::textHash(*v)) : platform::noneHash();
}

// The URL's parts when it parses, has a host and its scheme is accepted.
std::optional<platform::Uri> acceptedUrl(std::string_view url, bool httpsOnly) {
  std::optional<platform::Uri> uri = platform::Uri::parse(url);
  if (!uri || !uri->host || !uri->scheme) return std::nullopt;
  if (*uri->scheme == "https" || (*uri->scheme == "http" && !httpsOnly)) return uri;
  return std::nullopt;
}

}  // namespace

std::int32_t Password::hashCode() const noexcept { return platform::textHash(toString()); }

std::ostream& operator<<(std::ostream& out, const Password& password) {
  return out << password.toString();
}

DirectCredentials::DirectCredentials(std::string host, std::optional<std::string> username,
                                     std::optional<Password> password,
                                     std::optional<std::string> realm, bool optional,
                                     bool matchHost, bool httpsOnly, bool passOnRedirect)
    : host_(std::move(host)),
      username_(std::move(username)),
      password_(std::move(password)),
      realm_(std::move(realm)),
      optional_(optional),
      matchHost_(matchHost),
      httpsOnly_(httpsOnly),
      passOnRedirect_(passOnRedirect) {}

DirectCredentials DirectCredentials::apply(std::string host, std::string username,
                                           std::string password) {
  return DirectCredentials(std::move(host), std::move(username), Password(std::move(password)),
                           std::nullopt, true, true, false, false);
}

DirectCredentials DirectCredentials::withRealm(std::optional<std::string> realm) const {
  DirectCredentials copy = *this;
  copy.realm_ = std::move(realm);
  return copy;
}

DirectCredentials DirectCredentials::withMatchHost(bool matchHost) const {
  DirectCredentials copy = *this;
  copy.matchHost_ = matchHost;
  return copy;
}

DirectCredentials DirectCredentials::withHttpsOnly(bool httpsOnly) const {
  DirectCredentials copy = *this;
  copy.httpsOnly_ = httpsOnly;
  return copy;
}

DirectCredentials DirectCredentials::withPassOnRedirect(bool passOnRedirect) const {
  DirectCredentials copy = *this;
  copy.passOnRedirect_ = passOnRedirect;
  return copy;
}

std::vector<DirectCredentials> DirectCredentials::get() const { return {*this}; }

bool DirectCredentials::autoMatches(std::string_view url,
                                    const std::optional<std::string>& realm) const {
  if (!nonEmpty() || !matchHost_) return false;
  const std::optional<platform::Uri> uri = acceptedUrl(url, httpsOnly_);
  if (!uri || *uri->host != host_) return false;
  return !realm_ || realm_ == realm;
}

bool DirectCredentials::matches(std::string_view url, std::string_view user) const {
  if (!nonEmpty()) return false;
  const std::optional<platform::Uri> uri = acceptedUrl(url, httpsOnly_);
  if (!uri || uri->userInfo || *uri->host != host_) return false;
  return *username_ == user;
}

util::Authentication DirectCredentials::authentication() const {
  return util::Authentication::apply(
      username_.value_or(""),
      password_ ? std::optional<std::string>(password_->value()) : std::nullopt, optional_, realm_,
      httpsOnly_, passOnRedirect_);
}

std::int32_t DirectCredentials::hashCode() const noexcept {
  return platform::RecordHash("DirectCredentials")
      .addText(host_)
      .add(optionalHash(username_))
      .add(password_ ? m3::someHash(password_->hashCode()) : platform::noneHash())
      .add(optionalHash(realm_))
      .addBool(optional_)
      .addBool(matchHost_)
      .addBool(httpsOnly_)
      .addBool(passOnRedirect_)
      .result();
}

std::string DirectCredentials::toString() const {
  return platform::printRecord("DirectCredentials", host_, username_, password_, realm_, optional_,
                               matchHost_, httpsOnly_, passOnRedirect_);
}

bool operator==(const DirectCredentials& a, const DirectCredentials& b) noexcept {
  return a.host_ == b.host_ && a.username_ == b.username_ && a.password_ == b.password_ &&
         a.realm_ == b.realm_ && a.optional_ == b.optional_ && a.matchHost_ == b.matchHost_ &&
         a.httpsOnly_ == b.httpsOnly_ && a.passOnRedirect_ == b.passOnRedirect_;
}

std::ostream& operator<<(std::ostream& out, const DirectCredentials& credentials) {
  return out << credentials.toString();
}

}  // namespace darezeva::credentials
