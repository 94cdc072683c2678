// The proxy set-up: the proxies of the Maven settings file (or a configured address)
// written into the proxy system properties that the HTTP client reads, and the proxy
// authenticator installed from them.
//
// Properties written, the HTTP and HTTPS keys always alike: "http(s).proxyProtocol"
// ("https" when none is given), "http(s).proxyHost", and, when given, "http(s).proxyPort",
// "http(s).proxyUser", "http(s).proxyPassword" and "http.nonProxyHosts"; besides,
// "jdk.http.auth.tunneling.disabledSchemes" becomes empty when it is unset, so that
// user-name and password authentication works when HTTPS is tunnelled through the proxy.
//
// Of several active proxies in one settings file the last one wins: its values, and
// for the values it does not give (port, user, password, non-proxy hosts) the values the
// properties held before the file was read (the command line's, say), never an earlier
// proxy's, so that one proxy's password is never sent to another.
//
// Debug lines (the property "darezeva.proxy-setup.debug" set to "true" in any letter
// case) go to standard error and show passwords as "****".
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/proxy/proxy_authenticator.h"
#include "darezeva/util/sax_handler.h"

namespace platform {
class Environment;
class SystemProperties;
}  // namespace platform

namespace darezeva::proxy {

// A proxy address that cannot be used: not a URI of the generic syntax, or one without
// a scheme and a host. The message never repeats the address, which may hold a password.
class ProxyAddressError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// What the set-up reads and changes.
struct ProxyHost {
  const platform::Environment* env = nullptr;
  platform::SystemProperties* props = nullptr;
  // Where debug lines go; nullptr when debugging is off.
  std::ostream* debug = nullptr;
  // Makes an authenticator the process-wide one.
  std::function<void(std::shared_ptr<const ProxyAuthenticator>)> installAuthenticator;

  // The live environment, the global properties, standard error when
  // "darezeva.proxy-setup.debug" was "true" at the first use, and DefaultAuthenticator.
  static ProxyHost process();
};

// Optional texts of one proxy.
using OptionalText = std::optional<std::string>;

class SetupProxy {
 public:
  // One "proxy" element of the settings file: child element name to its text.
  using ProxyRecord = std::map<std::string, std::string>;

  // The streaming reader of the settings file: collects the direct children of each
  // "proxy" element under "settings" / "proxies", in document order. A direct child of
  // "proxies" that is not a "proxy" adds an empty record; text of elements nested deeper
  // in a proxy child is not part of it; nothing is trimmed; a later child of one name
  // replaces an earlier one.
  class Handler final : public util::SaxHandler {
   public:
    void startElement(std::string_view name) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;
    // The records collected so far, in document order.
    [[nodiscard]] std::vector<ProxyRecord> getProxies() const { return proxies_; }

   private:
    int settings_ = -1;
    int proxiesDepth_ = -1;
    int proxy_ = -1;
    std::string name_;
    std::string text_;
    ProxyRecord current_;
    std::vector<ProxyRecord> proxies_;
  };

  explicit SetupProxy(ProxyHost host) : host_(std::move(host)) {}

  // The set-up of this process.
  static SetupProxy& process();

  // setupProperties, then setupAuthenticator.
  void setup();
  // Applies the proxies of "settings.xml" in the Maven folder: "DAREZEVA_MAVEN_HOME",
  // "MAVEN_HOME", "darezeva.maven.home" or "maven.home", the first that is set, else
  // ".m2" in "user.home". A file that is not there (an empty setting names none) is
  // skipped with a debug line.
  void setupProperties();
  // Applies every active proxy with a host of the settings file, in document order. The
  // file's read error (platform::IoError) or XML error reaches the caller, and then no
  // proxy of it is applied.
  void setupPropertiesFrom(const std::filesystem::path& settingsFile);
  // Applies the proxies of collected records, as setupPropertiesFrom does.
  void applyProxies(const std::vector<ProxyRecord>& proxies);

  // Writes the properties of one proxy (given values only, protocol "https" by default).
  void setProxyProperties(const OptionalText& protocol, const OptionalText& host,
                          const OptionalText& port, const OptionalText& user,
                          const OptionalText& password, const OptionalText& nonProxyHosts);
  // The address form: nothing for an absent or empty address; else its scheme, host and
  // port (443 for "https" without one, 80 otherwise), the user, the password and empty
  // non-proxy hosts. Raises ProxyAddressError for an address that is not a URI or has
  // no scheme or host.
  void setProxyProperties(const OptionalText& address, const OptionalText& user,
                          const OptionalText& password);
  // Writes one property, with a debug line.
  void setProperty(std::string_view key, std::string_view value);
  // Sets "jdk.http.auth.tunneling.disabledSchemes" to the empty text when it is unset.
  void setupTunnelingProp();
  // Installs the authenticator of the current properties when they name a host and a
  // user for HTTP or for HTTPS; whether it did.
  bool setupAuthenticator();

 private:
  void debugLine(std::string_view line) const;

  ProxyHost host_;
};

}  // namespace darezeva::proxy
