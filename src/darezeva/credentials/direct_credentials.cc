/*
 * Holds the user name and password for one host, decides whether they fit a request URL, and hands
 * them on as the authentication of a request. autoMatches() and matches() share one URL check and
 * differ in what else they ask: the realm and the matchHost flag, or the user name and a URL
 * without user information. The record does not change; the with-methods return altered copies.
 */
#include "darezeva/credentials/direct_credentials.h"

#include <tuple>
#include <utility>

#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/uri.h"

namespace darezeva::credentials {
namespace {

namespace m3 = platform::murmur3;

// The fields in order: equality, the hash, the printed form and the record view walk
// this one list.
auto fieldList(const DirectCredentials::Fields& f) {
  // The tuple holds references, so it must not outlive `f`. Its order fixes the positions that
  // productElement() sees, and productArity() must match its length.
  return std::tie(f.host, f.username, f.password, f.realm, f.optional, f.matchHost, f.httpsOnly,
                  f.passOnRedirect);
}

std::int32_t fieldHash(bool flag) { return platform::hashBool(flag); }
std::int32_t fieldHash(const std::string& text) { return platform::textHash(text); }
std::int32_t fieldHash(const Password& password) { return password.hashCode(); }
// Must follow the overloads above: for a std::string, the call inside is resolved among the
// functions declared before this template.
template <class T>
std::int32_t fieldHash(const std::optional<T>& value) {
  return value ? m3::someHash(fieldHash(*value)) : platform::noneHash();
}

// The URL's parts when it parses, has a host and its scheme is accepted.
std::optional<platform::Uri> acceptedUrl(std::string_view url, bool httpsOnly) {
  std::optional<platform::Uri> uri = platform::Uri::parse(url);
  if (!uri || !uri->host || !uri->scheme) return std::nullopt;
  if (*uri->scheme == "https" || (*uri->scheme == "http" && !httpsOnly)) return uri;
  return std::nullopt;
}

}  // namespace

// Hashes the masked text, so two records that differ only in their passwords share a hash, and
// equality has to tell them apart.
std::int32_t Password::hashCode() const noexcept { return platform::textHash(toString()); }

std::ostream& operator<<(std::ostream& out, const Password& password) {
  return out << password.toString();
}

DirectCredentials::DirectCredentials(Fields fields) : f_(std::move(fields)) {}

DirectCredentials DirectCredentials::apply(std::string host, std::string username,
                                           std::string password) {
  // The fields left out keep the defaults of Fields; the file parser relies on this for
  // `optional`, which it does not set.
  return DirectCredentials({.host = std::move(host),
                            .username = std::move(username),
                            .password = Password(std::move(password))});
}

DirectCredentials DirectCredentials::withRealm(std::optional<std::string> realm) const {
  DirectCredentials copy = *this;
  copy.f_.realm = std::move(realm);
  return copy;
}

DirectCredentials DirectCredentials::withMatchHost(bool matchHost) const {
  DirectCredentials copy = *this;
  copy.f_.matchHost = matchHost;
  return copy;
}

DirectCredentials DirectCredentials::withHttpsOnly(bool httpsOnly) const {
  DirectCredentials copy = *this;
  copy.f_.httpsOnly = httpsOnly;
  return copy;
}

DirectCredentials DirectCredentials::withPassOnRedirect(bool passOnRedirect) const {
  DirectCredentials copy = *this;
  copy.f_.passOnRedirect = passOnRedirect;
  return copy;
}

std::vector<DirectCredentials> DirectCredentials::get() const { return {*this}; }

bool DirectCredentials::autoMatches(std::string_view url,
                                    const std::optional<std::string>& realm) const {
  if (!nonEmpty() || !f_.matchHost) return false;
  const std::optional<platform::Uri> uri = acceptedUrl(url, f_.httpsOnly);
  if (!uri || *uri->host != f_.host) return false;
  // Without a realm of its own the record fits whatever realm was named; with realm "A" it fits
  // "A" alone, and an absent realm gives false.
  return !f_.realm || f_.realm == realm;
}

bool DirectCredentials::matches(std::string_view url, std::string_view user) const {
  if (!nonEmpty()) return false;
  const std::optional<platform::Uri> uri = acceptedUrl(url, f_.httpsOnly);
  if (!uri || uri->userInfo || *uri->host != f_.host) return false;
  return *f_.username == user;
}

util::Authentication DirectCredentials::authentication() const {
  // Takes the password's real value, not its masked text. An incomplete record is not refused
  // here: a missing password is passed on as absent.
  return util::Authentication::apply(
      f_.username.value_or(""),
      f_.password ? std::optional<std::string>(f_.password->value()) : std::nullopt, f_.optional,
      f_.realm, f_.httpsOnly, f_.passOnRedirect);
}

std::int32_t DirectCredentials::hashCode() const noexcept {
  // The lambda picks the fieldHash overload for the type of each field; an overload set cannot be
  // passed by name.
  return platform::hashOfFields("DirectCredentials", fieldList(f_),
                                [](const auto& field) { return fieldHash(field); });
}

std::string DirectCredentials::toString() const {
  return std::apply(
      [](const auto&... field) { return platform::printRecord("DirectCredentials", field...); },
      fieldList(f_));
}

platform::ProductElement DirectCredentials::productElement(int n) const {
  return std::apply([n](const auto&... field) { return platform::productElementOf(n, field...); },
                    fieldList(f_));
}

bool operator==(const DirectCredentials& a, const DirectCredentials& b) noexcept {
  // Compares the values behind the references, not their addresses.
  return fieldList(a.f_) == fieldList(b.f_);
}

std::ostream& operator<<(std::ostream& out, const DirectCredentials& credentials) {
  return out << credentials.toString();
}

}  // namespace darezeva::credentials
