/*
 * Opens a request by a loop of attempts: each round builds the headers from the state in Args,
 * sends the request, and either returns the answer or changes the state and tries again. Another
 * round follows an unusable range answer, a followed redirection, or a client error that brings
 * new credentials or a new realm. Redirections and credential retries share one counter and one
 * limit; the range retry does not count. The builder stays unchanged meanwhile.
 */
#include "darezeva/cache/connection_builder.h"

#include <curl/curl.h>

#include <sstream>
#include <stdexcept>

#include "darezeva/cache/basic_realm.h"
#include "platform/hashing.h"
#include "platform/text.h"
#include "platform/uri.h"
#include "platform/url.h"

namespace darezeva::cache {
namespace {

// The state of one attempt of the chain.
struct Args {
  // Stays the same through the chain, so the limit error names the URL first asked for.
  std::string initialUrl;
  // The URL of the current attempt; each followed redirection replaces it.
  std::string url0;
  std::optional<util::Authentication> authentication;
  // The origin the credentials belong to; they are never sent anywhere else.
  std::string authOrigin;
  std::int64_t alreadyDownloaded = 0;
  // The realm of the last client error that led to a retry. Credentials that name a realm are sent
  // only while it equals this one.
  std::optional<std::string> authRealm;
  std::int32_t redirectionCount = 0;
  // Set once the chain went from "https://" to "http://": nothing secret goes over http
  // after that.
  bool downgraded = false;
};

// "scheme://host:port", the port written out; empty for a text that is no URL.
std::string originOf(const std::string& url) {
  try {
    const platform::Url parsed = platform::Url::parse(url);
    const std::int32_t port = parsed.port >= 0 ? parsed.port : parsed.defaultPort();
    return parsed.protocol + "://" + platform::toLowerAscii(parsed.host) + ":" +
           std::to_string(port);
  } catch (const platform::MalformedUrlError&) {
    return "";
  }
}

bool isHttps(std::string_view url) { return url.starts_with("https://"); }
bool isPlainHttp(std::string_view url) { return url.starts_with("http://"); }

// The origin is compared first, so credentials stay back after a move to another host, port or
// scheme unless authOrigin moved along with them.
bool mayCarrySecrets(const Args& args, const util::Authentication& authentication) {
  if (originOf(args.url0) != args.authOrigin) return false;
  if (isPlainHttp(args.url0) && (authentication.httpsOnly() || args.downgraded)) return false;
  return true;
}

std::optional<util::Authentication> autoCredentialsFor(
    const std::vector<credentials::DirectCredentials>& entries, const std::string& url,
    const std::optional<std::string>& realm) {
  // The first matching entry wins, so the order of the entries matters. After a redirection the
  // realm is absent, because the target has not answered yet.
  for (const credentials::DirectCredentials& entry : entries) {
    if (entry.autoMatches(url, realm)) return entry.authentication();
  }
  return std::nullopt;
}

bool redirectionFollowed(const ConnectionBuilder& builder, const std::string& from,
                         const std::string& to) {
  if (isPlainHttp(from)) {
    if (isPlainHttp(to)) return true;
    return isHttps(to) && builder.followHttpToHttpsRedirections();
  }
  if (isHttps(from)) {
    if (isHttps(to)) return true;
    return isPlainHttp(to) && builder.followHttpsToHttpRedirections();
  }
  return false;
}

// 304 counts too, but has an effect only with a "Location" header; without one the chain returns
// it as the final answer.
bool isRedirectionStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 304 || status == 307 ||
         status == 308;
}

// Must run before the counter goes up: with a limit of 20, counts 0 to 19 pass and the 21st repeat
// fails with 20 in the message. A limit of 0 refuses the first repeat, and an absent limit allows
// any number.
void checkLimit(const ConnectionBuilder& builder, const Args& args) {
  if (builder.maxRedirectionsOpt() && *builder.maxRedirectionsOpt() <= args.redirectionCount) {
    throw TooManyRedirectionsError("Too many redirections for " +
                                   platform::maskedUrl(args.initialUrl) + " (more than " +
                                   std::to_string(args.redirectionCount) + " redirections)");
  }
}

bool startsWithScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  for (const char c : text) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return false;
}

std::string asciiForm(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // A plain char may be signed; without this cast, bytes from 0x80 up would be negative and pass
    // the test below as ASCII. The bytes C3 A9 become "%C3%A9"; an existing '%' is kept, so
    // nothing is encoded twice.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// Frees the libcurl handle on every way out of redirectionTarget, exceptions included. The handle
// is null when curl_url fails, which curl_url_cleanup accepts.
struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() { curl_url_cleanup(handle); }
};

}  // namespace

std::string redirectionTarget(const std::string& base, const std::string& location) {
  const std::string ascii = asciiForm(location);
  std::string reason;
  if (!platform::Uri::parse(ascii, &reason)) {
    throw platform::MalformedUrlError(reason + ": " + platform::maskedUrl(ascii));
  }
  // An absolute reference stands for itself, its scheme as written.
  if (startsWithScheme(ascii)) return ascii;
  UrlHandle url;
  char* resolved = nullptr;
  if (url.handle == nullptr ||
      curl_url_set(url.handle, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK ||
      curl_url_set(url.handle, CURLUPART_URL, ascii.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK ||
      curl_url_get(url.handle, CURLUPART_URL, &resolved, 0) != CURLUE_OK) {
    throw platform::MalformedUrlError("malformed redirection target " + platform::maskedUrl(ascii) +
                                      " from " + platform::maskedUrl(base));
  }
  // libcurl allocated the text, so it is copied and then released with curl_free.
  std::string out(resolved);
  curl_free(resolved);
  return out;
}

bool isSameHostUpgrade(std::string_view from, std::string_view to) {
  if (!isPlainHttp(from) || !isHttps(to)) return false;
  try {
    const platform::Url source = platform::Url::parse(from);
    const platform::Url target = platform::Url::parse(to);
    const std::int32_t sourcePort = source.port >= 0 ? source.port : source.defaultPort();
    const std::int32_t targetPort = target.port >= 0 ? target.port : target.defaultPort();
    return !target.host.empty() &&
           platform::toLowerAscii(source.host) == platform::toLowerAscii(target.host) &&
           (targetPort == 443 || targetPort == sourcePort);
  } catch (const platform::MalformedUrlError&) {
    return false;
  }
}

std::optional<std::string> connectionRealm(const HttpConnection& connection) {
  if (!connection.isHttp()) return std::nullopt;
  const std::optional<std::string> challenge = connection.header("WWW-Authenticate");
  if (!challenge) return std::nullopt;
  return BasicRealm::unapply(*challenge);
}

ConnectionBuilder ConnectionBuilder::apply(std::string url) {
  return ConnectionBuilder(std::move(url));
}

// Expands to one setter, which copies the whole builder and moves the new value into the named
// field of the copy.
#define DAREZEVA_SETTER(Name, Type, field)                      \
  ConnectionBuilder ConnectionBuilder::Name(Type value) const { \
    ConnectionBuilder copy = *this;                             \
    copy.field = std::move(value);                              \
    return copy;                                                \
  }
DAREZEVA_SETTER(withUrl, std::string, url_)
DAREZEVA_SETTER(withAuthentication, std::optional<util::Authentication>, authentication_)
DAREZEVA_SETTER(withAlreadyDownloaded, std::int64_t, alreadyDownloaded_)
DAREZEVA_SETTER(withFollowHttpToHttpsRedirections, bool, followHttpToHttps_)
DAREZEVA_SETTER(withFollowHttpsToHttpRedirections, bool, followHttpsToHttp_)
DAREZEVA_SETTER(withAutoCredentials, std::vector<credentials::DirectCredentials>, autoCredentials_)
DAREZEVA_SETTER(withExtraCaFileOpt, std::optional<std::string>, extraCaFile_)
DAREZEVA_SETTER(withMethod, std::string, method_)
DAREZEVA_SETTER(withMaxRedirectionsOpt, std::optional<std::int32_t>, maxRedirections_)
DAREZEVA_SETTER(withUrlCheck, std::shared_ptr<const UrlCheck>, urlCheck_)
#undef DAREZEVA_SETTER

PartialConnection ConnectionBuilder::connectionMaybePartial() const {
  // The given credentials are bound to the origin of the first URL.
  Args args{url_, url_, authentication_, originOf(url_), alreadyDownloaded_, std::nullopt,
            0,    false};
  while (true) {
    // Asked again in each round, since a redirection may have replaced url0.
    if (urlCheck_ && *urlCheck_) {
      if (std::optional<std::string> reason = (*urlCheck_)(args.url0))
        throw RefusedUrlError(*reason);
    }
    HttpRequest request{args.url0, method_, {}, extraCaFile_};
    request.headers = {{"User-Agent", "Darezeva/2.0"}, {"Accept", "*/*"}};
    // Optional credentials are held back until a client error makes them required, and credentials
    // with a realm until a challenge has named that realm.
    if (args.authentication && !args.authentication->optional() &&
        (!args.authentication->realmOpt() || args.authentication->realmOpt() == args.authRealm) &&
        mayCarrySecrets(args, *args.authentication)) {
      for (auto& header : args.authentication->allHttpHeaders()) {
        request.headers.push_back(std::move(header));
      }
    }
    const std::int64_t n = args.alreadyDownloaded;
    const std::string protocol = platform::Url::parse(args.url0).protocol;
    const bool http = protocol == "http" || protocol == "https";
    // With 100 bytes present this asks for "bytes=100-", everything from offset 100 on.
    if (n > 0 && http) request.headers.emplace_back("Range", "bytes=" + std::to_string(n) + "-");
    std::unique_ptr<HttpConnection> connection = HttpConnection::open(request);

    bool partial = false;
    if (n > 0 && connection->isHttp()) {
      const int status = connection->status();
      if (status == 206 || status == 416) {
        const std::optional<std::string> range = connection->header("Content-Range");
        if (range && range->starts_with("bytes " + std::to_string(n) + "-")) {
          partial = true;
        } else {
          connection->close();
          args.alreadyDownloaded = 0;
          continue;
        }
      }
    }
    // Other protocols have no status to examine, so their answer is final.
    if (!connection->isHttp()) return {std::move(connection), partial};

    const int status = connection->status();
    if (isRedirectionStatus(status)) {
      if (const std::optional<std::string> location = connection->header("Location")) {
        // Resolved against the URL of this attempt, not the first URL.
        const std::string target = redirectionTarget(args.url0, *location);
        if (redirectionFollowed(*this, args.url0, target)) {
          // Closed before the limit check, which may throw.
          connection->close();
          checkLimit(*this, args);
          const std::string targetOrigin = originOf(target);
          std::optional<util::Authentication> next;
          // Once true it stays true, even if a later redirection returns to https.
          const bool downgraded = args.downgraded || (isHttps(args.url0) && isPlainHttp(target));
          // Credentials passed on stay with their origin, or follow its host's upgrade to
          // https; either way they belong to the target's origin from now on.
          if (args.authentication && args.authentication->passOnRedirect() &&
              (isHttps(target) || !args.authentication->httpsOnly()) &&
              (targetOrigin == args.authOrigin || isSameHostUpgrade(args.url0, target))) {
            next = args.authentication;
          } else {
            next = autoCredentialsFor(autoCredentials_, target, std::nullopt);
          }
          args.url0 = target;
          args.authentication = std::move(next);
          args.authOrigin = targetOrigin;
          // A realm named by the previous URL must not release credentials at the new one; they
          // wait for a fresh challenge.
          args.authRealm.reset();
          args.redirectionCount += 1;
          args.downgraded = downgraded;
          continue;
        }
      }
    }
    if (status >= 400 && status <= 499) {
      const std::optional<std::string> realm = connectionRealm(*connection);
      std::optional<util::Authentication> candidate;
      std::string candidateOrigin = args.authOrigin;
      if (args.authentication) {
        // Credentials already in use are kept but made required, so optional ones go out in the
        // next round.
        candidate = args.authentication->withOptional(false);
      } else {
        candidate = autoCredentialsFor(autoCredentials_, args.url0, realm);
        // Credentials found here were matched against the current URL, so its origin becomes
        // theirs.
        candidateOrigin = originOf(args.url0);
      }
      // Stops when another round would change nothing. Required credentials refused with realm "r"
      // get one more round, as authRealm was still absent; a second refusal with "r" is returned
      // to the caller.
      if (candidate == args.authentication && (!realm || realm == args.authRealm)) {
        return {std::move(connection), partial};
      }
      connection->close();
      checkLimit(*this, args);
      args.authentication = std::move(candidate);
      args.authOrigin = candidateOrigin;
      args.authRealm = realm;
      args.redirectionCount += 1;
      continue;
    }
    return {std::move(connection), partial};
  }
}

std::unique_ptr<HttpConnection> ConnectionBuilder::connection() const {
  PartialConnection result = connectionMaybePartial();
  // Possible only when the builder has a positive alreadyDownloaded, because partial stays false
  // without a range request.
  if (result.partial) {
    result.connection->close();
    throw std::logic_error("assertion failed");
  }
  return std::move(result.connection);
}

// For a count of 4294967301, which is 2^32 + 5, the halves 5 and 1 are combined by exclusive or
// into 4; a count of 7 hashes as 7.
std::int32_t ConnectionBuilder::hashCode() const {
  namespace m3 = platform::murmur3;
  // A 64-bit value hashes as its 32-bit value when it has one, else as its two halves.
  const std::int32_t downloadedHash =
      alreadyDownloaded_ == static_cast<std::int32_t>(alreadyDownloaded_)
          ? static_cast<std::int32_t>(alreadyDownloaded_)
          : static_cast<std::int32_t>(static_cast<std::uint64_t>(alreadyDownloaded_) ^
                                      (static_cast<std::uint64_t>(alreadyDownloaded_) >> 32));
  // The order of the calls is part of the result, so moving a field changes the hash.
  return platform::RecordHash("ConnectionBuilder")
      .addText(url_)
      .add(authentication_ ? m3::someHash(authentication_->hashCode()) : platform::noneHash())
      .add(downloadedHash)
      .addBool(followHttpToHttps_)
      .addBool(followHttpsToHttp_)
      .add(m3::seqHash(autoCredentials_,
                       [](const credentials::DirectCredentials& c) { return c.hashCode(); }))
      .add(m3::optionalTextHash(extraCaFile_))
      .addText(method_)
      .add(maxRedirections_ ? m3::someHash(*maxRedirections_) : platform::noneHash())
      .result();
}

std::string ConnectionBuilder::toString() const {
  std::ostringstream out;
  // A URL can hold a password of its own, so it is printed in masked form.
  out << "ConnectionBuilder(" << platform::maskedUrl(url_) << ", ";
  if (authentication_) {
    out << "Some(" << authentication_->toString() << ")";
  } else {
    out << "None";
  }
  out << ", " << alreadyDownloaded_ << ", " << (followHttpToHttps_ ? "true" : "false") << ", "
      << (followHttpsToHttp_ ? "true" : "false") << ", List(";
  for (std::size_t i = 0; i < autoCredentials_.size(); ++i) {
    out << (i == 0 ? "" : ", ") << autoCredentials_[i].toString();
  }
  out << "), " << (extraCaFile_ ? "Some(" + *extraCaFile_ + ")" : std::string("None")) << ", "
      << method_ << ", "
      << (maxRedirections_ ? "Some(" + std::to_string(*maxRedirections_) + ")"
                           : std::string("None"))
      << ")";
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const ConnectionBuilder& builder) {
  return out << builder.toString();
}

}  // namespace darezeva::cache
