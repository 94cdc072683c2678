// The credentials that go with a repository or an artifact: a user name, a password,
// extra request headers and the flags that tell the cache when they may be sent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/record.h"

namespace darezeva::util {

// Request headers as (name, value) pairs, in the order they are sent; names may repeat.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A function that produces headers anew at each call (a token that expires, say).
// Copies share one function; two producers are equal only when they share it.
class HeaderProducer {
 public:
  explicit HeaderProducer(std::function<HttpHeaders()> produce)
      : produce_(std::make_shared<const std::function<HttpHeaders()>>(std::move(produce))) {}

  // Runs the function on the calling thread; whatever it throws propagates (an empty
  // function throws std::bad_function_call).
  HttpHeaders operator()() const { return (*produce_)(); }

  // A hash of the shared function's identity.
  std::int32_t hashCode() const noexcept;
  // "[lazy]": what a producer would give is never shown.
  static std::string toString() { return "[lazy]"; }
  friend bool operator==(const HeaderProducer& a, const HeaderProducer& b) noexcept {
    return a.produce_ == b.produce_;
  }

 private:
  std::shared_ptr<const std::function<HttpHeaders()>> produce_;
};

// An immutable record. Copies made by the setters share the header and producer lists
// they do not replace. The printed form shows neither the password nor any header value.
class Authentication {
 public:
  Authentication(std::optional<std::string> userOpt, std::optional<std::string> passwordOpt,
                 HttpHeaders httpHeaders, bool optional, std::optional<std::string> realmOpt,
                 bool httpsOnly, bool passOnRedirect,
                 std::vector<HeaderProducer> byNameHttpHeaders = {});

  // The user alone: no password, no headers, not optional, no realm, HTTPS only, not
  // passed on redirects, no producers.
  static Authentication apply(std::string user);
  // The same with a password.
  static Authentication apply(std::string user, std::string password);
  // The user with the given password, flags and realm; no headers, no producers.
  static Authentication apply(std::string user, std::optional<std::string> passwordOpt,
                              bool optional, std::optional<std::string> realmOpt, bool httpsOnly,
                              bool passOnRedirect);

  const std::optional<std::string>& userOpt() const noexcept { return userOpt_; }
  const std::optional<std::string>& passwordOpt() const noexcept { return passwordOpt_; }
  const HttpHeaders& httpHeaders() const noexcept { return *httpHeaders_; }
  bool optional() const noexcept { return optional_; }
  const std::optional<std::string>& realmOpt() const noexcept { return realmOpt_; }
  bool httpsOnly() const noexcept { return httpsOnly_; }
  bool passOnRedirect() const noexcept { return passOnRedirect_; }
  const std::vector<HeaderProducer>& byNameHttpHeaders() const noexcept {
    return *byNameHttpHeaders_;
  }

  // Copies with one field replaced.
  [[nodiscard]] Authentication withUserOpt(std::optional<std::string> userOpt) const;
  [[nodiscard]] Authentication withPasswordOpt(std::optional<std::string> passwordOpt) const;
  [[nodiscard]] Authentication withHttpHeaders(HttpHeaders httpHeaders) const;
  [[nodiscard]] Authentication withOptional(bool optional) const;
  [[nodiscard]] Authentication withRealmOpt(std::optional<std::string> realmOpt) const;
  [[nodiscard]] Authentication withHttpsOnly(bool httpsOnly) const;
  [[nodiscard]] Authentication withPassOnRedirect(bool passOnRedirect) const;
  [[nodiscard]] Authentication withByNameHttpHeaders(
      std::vector<HeaderProducer> byNameHttpHeaders) const;

  // The headers to send: "Authorization: Basic ..." when both user and password are
  // present, then the extra headers, then what each producer gives, called now in order.
  // A producer's failure propagates.
  [[nodiscard]] HttpHeaders allHttpHeaders() const;

  // True without a user, or when this record is exactly apply(user).
  [[nodiscard]] bool userOnly() const;

  // The Base64 (standard alphabet, padded, one line) of the UTF-8 text user ":" password;
  // a colon in either part is not escaped.
  [[nodiscard]] static std::string basicAuthenticationEncode(std::string_view user,
                                                             std::string_view password);

  // 17/37 record hash over "Authentication" and the eight fields; computed on every call.
  std::int32_t hashCode() const;
  // "Authentication(Some(user), ****, List((X-Token,****)), List([lazy]), false, None,
  // true, false)": the producers come fourth, the password is never shown.
  std::string toString() const;
  friend bool operator==(const Authentication& a, const Authentication& b) noexcept;

  static constexpr std::string_view productPrefix() { return "Authentication"; }
  static constexpr int productArity() { return 8; }
  [[nodiscard]] platform::ProductElement productElement(int n) const {
    return platform::productElementOf(n, userOpt_, passwordOpt_, *httpHeaders_, optional_,
                                      realmOpt_, httpsOnly_, passOnRedirect_, *byNameHttpHeaders_);
  }

 private:
  std::optional<std::string> userOpt_;
  std::optional<std::string> passwordOpt_;
  std::shared_ptr<const HttpHeaders> httpHeaders_;
  bool optional_;
  std::optional<std::string> realmOpt_;
  bool httpsOnly_;
  bool passOnRedirect_;
  std::shared_ptr<const std::vector<HeaderProducer>> byNameHttpHeaders_;
};

std::ostream& operator<<(std::ostream& out, const Authentication& authentication);

}  // namespace darezeva::util
