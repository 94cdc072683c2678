/*
 * Turns proxy settings into system properties and then installs an authenticator built from those
 * properties. The settings come either from a Maven settings.xml, parsed into one record per
 * proxy, or from a single proxy address. The properties are the shared state between the two
 * steps: setting them alone changes no credentials, because the authenticator copies them when it
 * is built. Whoever changes the properties must therefore call setupAuthenticator afterwards, as
 * setup does.
 */
#include "darezeva/proxy/setup_proxy.h"

#include <sys/stat.h>

#include <array>
#include <ostream>

#include "darezeva/core/compatibility/xml_parse_sax.h"
#include "platform/environment.h"
#include "platform/error_stream.h"
#include "platform/system_properties.h"
#include "platform/text_file.h"
#include "platform/unicode.h"
#include "platform/uri.h"

namespace darezeva::proxy {
namespace {

constexpr std::string_view kTunnelingKey = "jdk.http.auth.tunneling.disabledSchemes";

// The keys of the values a proxy may leave out, each with the record entry it comes from.
struct OptionalKeys {
  std::string_view entry;
  std::vector<std::string_view> keys;
};
// Protocol and host are not listed: setProxyProperties writes a protocol every time, and a record
// without a host is skipped before this table is used.
const std::array<OptionalKeys, 4>& optionalKeys() {
  static const std::array<OptionalKeys, 4> kKeys = {{
      {"port", {"http.proxyPort", "https.proxyPort"}},
      {"username", {"http.proxyUser", "https.proxyUser"}},
      {"password", {"http.proxyPassword", "https.proxyPassword"}},
      {"nonProxyHosts", {"http.nonProxyHosts"}},
  }};
  return kKeys;
}

bool isPasswordKey(std::string_view key) {
  return key == "http.proxyPassword" || key == "https.proxyPassword";
}

OptionalText entry(const SetupProxy::ProxyRecord& record, const std::string& name) {
  const auto it = record.find(name);
  if (it == record.end()) return std::nullopt;
  return it->second;
}

bool isRegularFile(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ProxyHost ProxyHost::process() {
  // Read once per process, so changing the property later does not switch the output on or off.
  static const bool debug = [] {
    const OptionalText flag =
        platform::SystemProperties::global().get("darezeva.proxy-setup.debug");
    return flag && platform::compareUtf16IgnoreCase(*flag, "true") == 0;
  }();
  ProxyHost host;
  host.env = &platform::Environment::live();
  host.props = &platform::SystemProperties::global();
  host.debug = debug ? &platform::standardErrorStream() : nullptr;
  host.installAuthenticator = [](std::shared_ptr<const ProxyAuthenticator> a) {
    DefaultAuthenticator::set(std::move(a));
  };
  return host;
}

SetupProxy& SetupProxy::process() {
  static auto* const setup = new SetupProxy(ProxyHost::process());
  return *setup;
}

void SetupProxy::debugLine(std::string_view line) const {
  if (host_.debug != nullptr) *host_.debug << line << std::endl;
}

// Each counter is -1 outside its element and otherwise the number of elements open below it.
// Inside settings/proxies/proxy/host they stand at proxy_ 1, proxiesDepth_ 2 and settings_ 3.
void SetupProxy::Handler::startElement(std::string_view name) {
  if (settings_ == -1) {
    if (name == "settings") settings_ = 0;
    return;
  }
  // Only a direct child of settings can open the proxies list. Another child, such as servers,
  // just raises settings_ to 1, so a proxies element nested in it is not taken.
  if (settings_ == 0 && proxiesDepth_ == -1) {
    if (name == "proxies") proxiesDepth_ = 0;
    ++settings_;
    return;
  }
  if (proxiesDepth_ == 0 && proxy_ == -1) {
    if (name == "proxy") proxy_ = 0;
    ++proxiesDepth_;
    ++settings_;
    return;
  }
  // A direct child of proxy starts a new value. Deeper elements find proxy_ at 1 or more and leave
  // the name and text alone.
  if (proxy_ == 0) {
    name_ = std::string(name);
    text_.clear();
  }
  for (int* counter : {&proxy_, &proxiesDepth_, &settings_}) {
    if (*counter != -1) ++*counter;
  }
}

void SetupProxy::Handler::characters(std::string_view text) {
  // Appends, since a parser may deliver one text in several pieces. Text of elements nested deeper
  // in a value is left out.
  if (proxy_ == 1) text_ += text;
}

void SetupProxy::Handler::endElement(std::string_view name) {
  if (proxy_ == 1) {
    // The text is stored untrimmed, and a repeated element replaces the earlier value.
    current_[name_] = text_;
    name_.clear();
    text_.clear();
  }
  // Runs for each direct child of proxies that closes, before the counters drop. A child other
  // than proxy adds an empty record, which applyProxies skips for want of a host.
  if (proxiesDepth_ == 1) {
    proxies_.push_back(current_);
    current_.clear();
  }
  const std::array<std::pair<int*, std::string_view>, 3> counters = {
      {{&proxy_, "proxy"}, {&proxiesDepth_, "proxies"}, {&settings_, "settings"}}};
  for (const auto& [counter, element] : counters) {
    // At 0 the element itself is closing, so the counter returns to -1; above 0 a descendant is
    // closing and the depth falls by one.
    if (*counter == 0) {
      if (name == element) *counter = -1;
    } else if (*counter > 0) {
      --*counter;
    }
  }
}

// The order matters: the authenticator is built from the properties the first step leaves. A false
// result lets the caller try another source.
bool SetupProxy::setup() {
  setupProperties();
  return setupAuthenticator();
}

void SetupProxy::setupProperties() {
  // The first setting that is present wins, environment before properties. Only absence moves on
  // to the next, so a present but empty value ends the search.
  std::optional<std::string> folder = host_.env->get("DAREZEVA_MAVEN_HOME");
  if (!folder) folder = host_.env->get("MAVEN_HOME");
  if (!folder) folder = host_.props->get("darezeva.maven.home");
  if (!folder) folder = host_.props->get("maven.home");
  if (!folder)
    folder = (std::filesystem::path(host_.props->getOr("user.home", "")) / ".m2").string();
  // An empty setting names no folder: the working folder's "settings.xml" (a file of
  // whatever workspace the launcher runs in) is never taken for the user's proxies.
  if (folder->empty()) {
    debugLine("darezeva-proxy, not found:settings.xml (empty Maven folder setting)");
    return;
  }
  const std::filesystem::path file = std::filesystem::path(*folder) / "settings.xml";
  if (!isRegularFile(file)) {
    debugLine("darezeva-proxy, not found:" + file.string());
    return;
  }
  debugLine("darezeva-proxy, found " + file.string());
  setupPropertiesFrom(file);
}

void SetupProxy::setupPropertiesFrom(const std::filesystem::path& settingsFile) {
  const std::string text = platform::readFileBytes(settingsFile);
  Handler handler;
  core::compatibility::xmlParseSax(text, handler);
  // Properties are touched only once the whole text is parsed, so an exception before this point
  // leaves them as they were.
  applyProxies(handler.getProxies());
}

// Applies the records in file order, so the last active one with a host decides. If the first sets
// port 3128 and the second names none, http.proxyPort goes back to its value from before the file,
// or is removed if it had none.
void SetupProxy::applyProxies(const std::vector<ProxyRecord>& proxies) {
  // What the optional keys held before this file: a proxy that leaves a value out gets
  // this one back, not an earlier proxy's.
  std::map<std::string, OptionalText, std::less<>> before;
  for (const OptionalKeys& k : optionalKeys()) {
    for (std::string_view key : k.keys) before[std::string(key)] = host_.props->get(key);
  }
  for (const ProxyRecord& proxy : proxies) {
    const OptionalText active = entry(proxy, "active");
    // A proxy without an active entry counts as active.
    const bool isActive = !active || platform::compareUtf16IgnoreCase(*active, "true") == 0;
    if (host_.debug != nullptr) {
      debugLine("darezeva-proxy, in map:");
      for (const auto& [name, value] : proxy) {
        debugLine("  " + name + "=" + (name == "password" ? std::string("****") : value));
      }
    }
    if (!isActive || !proxy.contains("host")) continue;
    for (const OptionalKeys& k : optionalKeys()) {
      if (proxy.contains(std::string(k.entry))) continue;
      for (std::string_view key : k.keys) {
        const OptionalText& earlier = before[std::string(key)];
        // Skips keys that no earlier proxy changed, which also keeps the debug output to real
        // changes.
        if (host_.props->get(key) == earlier) continue;
        if (earlier) {
          setProperty(key, *earlier);
        } else {
          debugLine("darezeva-proxy: clearProperty(" + std::string(key) + ")");
          host_.props->remove(key);
        }
      }
    }
    setProxyProperties(entry(proxy, "protocol"), entry(proxy, "host"), entry(proxy, "port"),
                       entry(proxy, "username"), entry(proxy, "password"),
                       entry(proxy, "nonProxyHosts"));
  }
}

// Writes the same values under the HTTP and HTTPS keys. An absent value leaves its keys untouched,
// which is why applyProxies restores them first.
void SetupProxy::setProxyProperties(const OptionalText& protocol, const OptionalText& host,
                                    const OptionalText& port, const OptionalText& user,
                                    const OptionalText& password,
                                    const OptionalText& nonProxyHosts) {
  setupTunnelingProp();
  const std::string proto = protocol.value_or("https");
  setProperty("http.proxyProtocol", proto);
  setProperty("https.proxyProtocol", proto);
  if (host) {
    setProperty("http.proxyHost", *host);
    setProperty("https.proxyHost", *host);
  }
  if (port) {
    setProperty("http.proxyPort", *port);
    setProperty("https.proxyPort", *port);
  }
  if (user) {
    setProperty("http.proxyUser", *user);
    setProperty("https.proxyUser", *user);
  }
  if (password) {
    setProperty("http.proxyPassword", *password);
    setProperty("https.proxyPassword", *password);
  }
  if (nonProxyHosts) setProperty("http.nonProxyHosts", *nonProxyHosts);
}

void SetupProxy::setProxyProperties(const OptionalText& address, const OptionalText& user,
                                    const OptionalText& password) {
  // Without an address nothing is changed, not even the tunneling property.
  if (!address || address->empty()) return;
  std::string reason;
  const std::optional<platform::Uri> uri = platform::Uri::parse(*address, &reason);
  if (!uri) throw ProxyAddressError("Malformed proxy address: " + reason);
  if (!uri->scheme || !uri->host) {
    throw ProxyAddressError(
        "Malformed proxy address: expected a scheme and a host, as in "
        "http://proxy.example.com:3128");
  }
  const std::int32_t port = uri->port ? *uri->port : (*uri->scheme == "https" ? 443 : 80);
  setProxyProperties(uri->scheme, uri->host, std::to_string(port), user, password, "");
}

void SetupProxy::setProperty(std::string_view key, std::string_view value) {
  if (host_.debug != nullptr) {
    debugLine("darezeva-proxy: setProperty(" + std::string(key) + ", " +
              (isPasswordKey(key) ? std::string("****") : std::string(value)) + ")");
  }
  host_.props->set(key, value);
}

void SetupProxy::setupTunnelingProp() {
  // Set only when absent, so a value chosen elsewhere is kept.
  if (!host_.props->get(kTunnelingKey)) setProperty(kTunnelingKey, "");
}

bool SetupProxy::setupAuthenticator() {
  const platform::SystemProperties& p = *host_.props;
  // The defaults fill in what the properties leave out, so a host and user alone make a complete
  // endpoint, such as http on port 80.
  ProxyAuthenticator::Endpoint http{p.getOr("http.proxyProtocol", "http"), p.get("http.proxyHost"),
                                    p.getOr("http.proxyPort", "80"), p.get("http.proxyUser"),
                                    p.get("http.proxyPassword")};
  ProxyAuthenticator::Endpoint https{p.getOr("https.proxyProtocol", "https"),
                                     p.get("https.proxyHost"), p.getOr("https.proxyPort", "443"),
                                     p.get("https.proxyUser"), p.get("https.proxyPassword")};
  // Host and user must belong to the same endpoint: an HTTP host with only an HTTPS user does not
  // count. A missing password does not prevent installation.
  if (!(http.host && http.user) && !(https.host && https.user)) return false;
  // Needed here as well, since the proxy properties may have been set without passing through
  // setProxyProperties.
  setupTunnelingProp();
  host_.installAuthenticator(
      std::make_shared<const ProxyAuthenticator>(std::move(http), std::move(https), host_.debug));
  return true;
}

}  // namespace darezeva::proxy
