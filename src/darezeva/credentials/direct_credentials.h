// Credentials for the repositories of one host, and the tests that decide whether they
// apply to a request URL.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/credentials/credentials.h"
#include "darezeva/credentials/password.h"
#include "darezeva/util/authentication.h"
#include "platform/record.h"

namespace darezeva::credentials {

// An immutable record with structural equality. URLs are read with the generic URI
// syntax; nothing is case-folded or decoded, and the port plays no part. Only the
// schemes "https" and, unless `httpsOnly`, "http", exactly in lower case, are accepted.
class DirectCredentials final : public Credentials {
 public:
  // The fields in their order. The defaults are those of the three-value apply: no user
  // name, password or realm, optional, applied to the host's URLs automatically, "http"
  // allowed, not passed on redirects. The host has no default: every record names it.
  struct Fields {
    std::string host;
    std::optional<std::string> username = std::nullopt;
    std::optional<Password> password = std::nullopt;
    std::optional<std::string> realm = std::nullopt;
    bool optional = true;
    bool matchHost = true;
    bool httpsOnly = false;
    bool passOnRedirect = false;
  };

  explicit DirectCredentials(Fields fields);

  // User name and password present, every other field its default.
  static DirectCredentials apply(std::string host, std::string username, std::string password);

  [[nodiscard]] const Fields& fields() const noexcept { return f_; }
  const std::string& host() const noexcept { return f_.host; }
  const std::optional<std::string>& username() const noexcept { return f_.username; }
  const std::optional<Password>& password() const noexcept { return f_.password; }
  const std::optional<std::string>& realm() const noexcept { return f_.realm; }
  bool optional() const noexcept { return f_.optional; }
  bool matchHost() const noexcept { return f_.matchHost; }
  bool httpsOnly() const noexcept { return f_.httpsOnly; }
  bool passOnRedirect() const noexcept { return f_.passOnRedirect; }

  // Copies with one field replaced.
  [[nodiscard]] DirectCredentials withRealm(std::optional<std::string> realm) const;
  [[nodiscard]] DirectCredentials withMatchHost(bool matchHost) const;
  [[nodiscard]] DirectCredentials withHttpsOnly(bool httpsOnly) const;
  [[nodiscard]] DirectCredentials withPassOnRedirect(bool passOnRedirect) const;

  // This record alone.
  [[nodiscard]] std::vector<DirectCredentials> get() const override;

  // Whether both the user name and the password are present.
  [[nodiscard]] bool nonEmpty() const noexcept { return f_.username && f_.password; }

  // Whether these credentials apply to `url` unasked: complete, `matchHost` set, an
  // accepted scheme, exactly this host, and either no realm of their own or exactly the
  // realm a server's challenge named. Never raises; a URL that does not parse gives false.
  [[nodiscard]] bool autoMatches(std::string_view url,
                                 const std::optional<std::string>& realm) const;

  // Whether these are the credentials of `user` for `url`: complete, an accepted scheme,
  // no user information in the URL (not even an empty one), exactly this host and user.
  // `matchHost` is not consulted. Never raises.
  [[nodiscard]] bool matches(std::string_view url, std::string_view user) const;

  // The authentication of a request: the user name (the empty text without one), the
  // password, `optional`, the realm and the two flags; no headers.
  [[nodiscard]] util::Authentication authentication() const;

  // The 17/37 record hash over the eight fields; every password hashes alike.
  std::int32_t hashCode() const noexcept override;
  // "DirectCredentials(host, Some(user), Some(****), None, true, true, false, false)".
  std::string toString() const override;
  // Equal to a source of this kind with equal fields.
  [[nodiscard]] bool equals(const Credentials& other) const noexcept override {
    const auto* same = dynamic_cast<const DirectCredentials*>(&other);
    return same != nullptr && *this == *same;
  }
  friend bool operator==(const DirectCredentials& a, const DirectCredentials& b) noexcept;

  static constexpr std::string_view productPrefix() { return "DirectCredentials"; }
  static constexpr int productArity() { return 8; }
  [[nodiscard]] platform::ProductElement productElement(int n) const;

 private:
  Fields f_;
};

std::ostream& operator<<(std::ostream& out, const DirectCredentials& credentials);

}  // namespace darezeva::credentials
