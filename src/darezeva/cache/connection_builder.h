// The description of one request of the download engine, and the chain of attempts that
// opens it: request headers, resumption of a partial file, redirections under the cache's
// rules between "http://" and "https://", and retries with credentials after a client
// error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/cache/http_connection.h"
#include "darezeva/credentials/direct_credentials.h"
#include "darezeva/util/authentication.h"
#include "platform/io_error.h"

namespace darezeva::cache {

// The limit of redirections and credential retries was reached: "Too many redirections
// for <first URL> (more than <n> redirections)".
class TooManyRedirectionsError : public platform::IoError {
 public:
  using platform::IoError::IoError;
};

// A request chain came to a URL that its URL check refuses; the message is the check's
// reason.
class RefusedUrlError : public platform::IoError {
 public:
  explicit RefusedUrlError(const std::string& reason) : platform::IoError(reason, EACCES) {}
};

// Why a URL must not be requested, or nothing when it may be.
using UrlCheck = std::function<std::optional<std::string>(const std::string& url)>;

// A connection whose answer is ready, and whether the answer continues the partial file.
struct PartialConnection {
  std::unique_ptr<HttpConnection> connection;
  bool partial = false;
};

// Immutable; the setters return changed copies.
class ConnectionBuilder {
 public:
  // A request of `url` with the defaults: no credentials, nothing downloaded, neither
  // http/https switch followed, no automatic credentials, no added authority, "GET", at
  // most 20 redirections, no URL check.
  [[nodiscard]] static ConnectionBuilder apply(std::string url);

  const std::string& url() const noexcept { return url_; }
  const std::optional<util::Authentication>& authentication() const noexcept {
    return authentication_;
  }
  std::int64_t alreadyDownloaded() const noexcept { return alreadyDownloaded_; }
  bool followHttpToHttpsRedirections() const noexcept { return followHttpToHttps_; }
  bool followHttpsToHttpRedirections() const noexcept { return followHttpsToHttp_; }
  const std::vector<credentials::DirectCredentials>& autoCredentials() const noexcept {
    return autoCredentials_;
  }
  const std::string& method() const noexcept { return method_; }
  const std::optional<std::int32_t>& maxRedirectionsOpt() const noexcept {
    return maxRedirections_;
  }
  // Asked before every request of the chain (the first URL, each redirection target);
  // not part of the printed form or the hash, compared by identity.
  const std::shared_ptr<const UrlCheck>& urlCheck() const noexcept { return urlCheck_; }

  [[nodiscard]] ConnectionBuilder withUrl(std::string url) const;
  [[nodiscard]] ConnectionBuilder withAuthentication(
      std::optional<util::Authentication> authentication) const;
  [[nodiscard]] ConnectionBuilder withAlreadyDownloaded(std::int64_t alreadyDownloaded) const;
  [[nodiscard]] ConnectionBuilder withFollowHttpToHttpsRedirections(bool follow) const;
  [[nodiscard]] ConnectionBuilder withFollowHttpsToHttpRedirections(bool follow) const;
  [[nodiscard]] ConnectionBuilder withAutoCredentials(
      std::vector<credentials::DirectCredentials> autoCredentials) const;
  // A PEM file of authorities trusted on top of the system's for HTTPS requests.
  [[nodiscard]] ConnectionBuilder withExtraCaFileOpt(std::optional<std::string> file) const;
  [[nodiscard]] ConnectionBuilder withMethod(std::string method) const;
  [[nodiscard]] ConnectionBuilder withMaxRedirectionsOpt(std::optional<std::int32_t> max) const;
  [[nodiscard]] ConnectionBuilder withUrlCheck(std::shared_ptr<const UrlCheck> check) const;

  // Runs the chain of attempts and returns the last answer with its partial flag. Raises
  // TooManyRedirectionsError, platform::MalformedUrlError for a URL or "Location" that
  // does not parse, RefusedUrlError for a URL the check refuses (before it is asked for),
  // and platform::IoError when the client fails; every connection but the returned one
  // is closed first.
  [[nodiscard]] PartialConnection connectionMaybePartial() const;
  // The same for a request that asks for the whole file; raises std::logic_error
  // "assertion failed" when the answer is partial.
  [[nodiscard]] std::unique_ptr<HttpConnection> connection() const;

  // 17/37 record hash over "ConnectionBuilder" and the nine fields.
  [[nodiscard]] std::int32_t hashCode() const;
  // "ConnectionBuilder(url, None, 0, false, false, List(), None, GET, Some(20))"; the
  // credentials print without their password.
  [[nodiscard]] std::string toString() const;
  friend bool operator==(const ConnectionBuilder&, const ConnectionBuilder&) = default;

 private:
  explicit ConnectionBuilder(std::string url) : url_(std::move(url)) {}

  std::string url_;
  std::optional<util::Authentication> authentication_;
  std::int64_t alreadyDownloaded_ = 0;
  bool followHttpToHttps_ = false;
  bool followHttpsToHttp_ = false;
  std::vector<credentials::DirectCredentials> autoCredentials_;
  std::optional<std::string> extraCaFile_;
  std::string method_ = "GET";
  std::optional<std::int32_t> maxRedirections_ = 20;
  std::shared_ptr<const UrlCheck> urlCheck_;
};

std::ostream& operator<<(std::ostream& out, const ConnectionBuilder& builder);

// The realm of the Basic challenge in the answer's last "WWW-Authenticate" header;
// nothing for a connection that is not HTTP(S) or an answer without such a challenge.
[[nodiscard]] std::optional<std::string> connectionRealm(const HttpConnection& connection);

// Whether the redirection from `from` to `to` is a host's upgrade to https: from an
// "http://" URL to an "https://" URL of the same host (letter case aside) on port 443 or
// on the port of `from`. Credentials passed on redirections follow such an upgrade.
[[nodiscard]] bool isSameHostUpgrade(std::string_view from, std::string_view to);

// The target of a "Location" value read against `base`: an absolute reference stands for
// itself, a relative one is resolved; bytes outside ASCII are percent-encoded. Raises
// platform::MalformedUrlError for a value that cannot be resolved.
[[nodiscard]] std::string redirectionTarget(const std::string& base, const std::string& location);

}  // namespace darezeva::cache
