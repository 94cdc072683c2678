/*
 * Checks how the proxies of a Maven settings file, or a proxy given as an address, become system
 * properties and an authenticator. XML goes through read(), which gives one record per child of
 * the proxies element; applyProxies() turns the records into properties, and setupAuthenticator()
 * then builds the authenticator from those properties, so it has to run after them. The
 * SettingsFile tests take the same path from files in a temporary folder, through setup() or
 * setupProperties(). Whatever is applied lands in a ProxyWorld made for that test or table row, so
 * nothing touches the properties of the running process.
 */
#include "darezeva/proxy/setup_proxy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "darezeva/core/compatibility/xml_parse_error.h"
#include "darezeva/core/compatibility/xml_parse_sax.h"
#include "platform/environment.h"
#include "platform/io_error.h"
#include "platform/system_properties.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::proxy {
namespace {

namespace fs = std::filesystem;
using Record = SetupProxy::ProxyRecord;
using Props = std::map<std::string, std::string>;

// The proxy set-up over its own environment and properties, recording what it installs
// and prints.
class ProxyWorld {
 public:
  // The home names a folder that should not exist, so a test that sets no home of its own does not
  // pick up the settings of the user who runs it.
  ProxyWorld() { props.set("user.home", "/nonexistent-home"); }

  // The host gets plain pointers to this world's members and a callback that captures this, so the
  // world must stay in place and outlive the SetupProxy returned here. Calling it again gives
  // another SetupProxy over the same environment, properties and debug stream.
  SetupProxy setup(bool debugging = false) {
    ProxyHost host;
    host.env = &env;
    host.props = &props;
    host.debug = debugging ? &debug : nullptr;
    // Keeps the authenticator last handed over. The pointer stays null while nothing is installed,
    // which is how the tests tell that no authenticator was wanted.
    host.installAuthenticator = [this](std::shared_ptr<const ProxyAuthenticator> a) {
      installed = std::move(a);
    };
    return SetupProxy(std::move(host));
  }
  // The proxy properties now set.
  Props proxyProps() const {
    Props out;
    for (const auto& [k, v] : props.entries()) {
      // Three conditions are needed because the search is case-sensitive: "proxy" finds
      // http.proxyHost but not http.nonProxyHosts, and the tunnelling property contains neither
      // text. Other keys such as user.home are left out, so the expected tables need not list
      // them.
      if (k.find("proxy") != std::string::npos || k.find("ProxyHosts") != std::string::npos ||
          k.starts_with("jdk.http")) {
        out[k] = v;
      }
    }
    return out;
  }

  platform::MapEnvironment env;
  platform::SystemProperties props;
  std::ostringstream debug;
  std::shared_ptr<const ProxyAuthenticator> installed;
};

// Parses with a fresh handler each time, so no record carries over from one document to the next.
// A parse error leaves as an exception and no records are returned.
std::vector<Record> read(std::string_view xml) {
  SetupProxy::Handler handler;
  core::compatibility::xmlParseSax(xml, handler);
  return handler.getProxies();
}

// The given text is placed between the tags as it is, so a caller must write entities already
// escaped, as in a&amp;b.
std::string settings(std::string_view proxies) {
  return "<?xml version=\"1.0\"?>\n<settings><proxies>" + std::string(proxies) +
         "</proxies></settings>\n";
}

TEST(SettingsReader, CollectsTheDirectChildrenOfEachProxy) {
  struct Case {
    std::string name;
    std::string xml;
    std::vector<Record> expected;
  };
  // Text counts for a child only at its own level: in "h<x>inner</x>ost" the two outer pieces join
  // to "host" and "inner" is dropped. An element under proxies that is not named exactly "proxy"
  // still adds a record, but an empty one, so "other" followed by an empty "proxy" gives two empty
  // records.
  const std::vector<Case> cases = {
      {"one proxy",
       settings("<proxy><id>p</id><host>proxy.corp</host><port>3128</port></proxy>"),
       {{{"id", "p"}, {"host", "proxy.corp"}, {"port", "3128"}}}},
      {"text kept untrimmed, entities replaced",
       settings("<proxy><host> a&amp;b </host><active>\n true</active></proxy>"),
       {{{"host", " a&b "}, {"active", "\n true"}}}},
      {"nested text is not the child's",
       settings("<proxy><host>h<x>inner</x>ost</host></proxy>"),
       {{{"host", "host"}}}},
      {"later child replaces",
       settings("<proxy><host>a</host><host>b</host></proxy>"),
       {{{"host", "b"}}}},
      {"a non-proxy child adds an empty record",
       settings("<other><host>x</host></other><proxy/>"),
       {{}, {}}},
      {"document order",
       settings("<proxy><host>1</host></proxy><proxy><host>2</host></proxy>"),
       {{{"host", "1"}}, {{"host", "2"}}}},
      {"proxies outside settings are ignored",
       "<root><proxies><proxy><host>x</host></proxy></proxies></root>",
       {}},
      {"proxies below settings' children are ignored",
       "<settings><profiles><proxies><proxy><host>x</host></proxy></proxies></profiles></settings>",
       {}},
      {"empty host", settings("<proxy><host></host></proxy>"), {{{"host", ""}}}},
      {"names compared as written", settings("<Proxy><host>x</host></Proxy>"), {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.xml), c.expected);
  }
}

TEST(SettingsProxies, ToPropertiesTable) {
  struct Case {
    std::string name;
    Props commandLine;
    std::string proxies;
    Props expected;
    bool authenticator;
  };
  // Expected in each row where a proxy is applied and the command line did not set this property.
  // The row that starts with "Basic" lists its own value instead, since a value already given is
  // kept.
  const Props tunnel = {{"jdk.http.auth.tunneling.disabledSchemes", ""}};
  auto with = [&](Props p) {
    p.insert(tunnel.begin(), tunnel.end());
    return p;
  };
  // Each proxy with a host is written for both http and https, while nonProxyHosts exists under
  // http only. A value from an earlier proxy must not survive a later one: with "first" on port
  // 3128 and then a bare "second", no port remains and the protocol goes back to https. The text
  // of active is compared without regard to case but untrimmed, so " true" is skipped and "TRUE"
  // is used.
  const std::vector<Case> cases = {
      {"a complete proxy",
       {},
       "<proxy><protocol>http</protocol><host>proxy.corp</host><port>3128</port>"
       "<username>alice</username><password>s3cret</password>"
       "<nonProxyHosts>*.corp|localhost</nonProxyHosts></proxy>",
       with({{"http.proxyProtocol", "http"},
             {"https.proxyProtocol", "http"},
             {"http.proxyHost", "proxy.corp"},
             {"https.proxyHost", "proxy.corp"},
             {"http.proxyPort", "3128"},
             {"https.proxyPort", "3128"},
             {"http.proxyUser", "alice"},
             {"https.proxyUser", "alice"},
             {"http.proxyPassword", "s3cret"},
             {"https.proxyPassword", "s3cret"},
             {"http.nonProxyHosts", "*.corp|localhost"}}),
       true},
      {"no protocol means https, no user no authenticator",
       {},
       "<proxy><host>h</host><port>8080</port></proxy>",
       with({{"http.proxyProtocol", "https"},
             {"https.proxyProtocol", "https"},
             {"http.proxyHost", "h"},
             {"https.proxyHost", "h"},
             {"http.proxyPort", "8080"},
             {"https.proxyPort", "8080"}}),
       false},
      {"inactive proxies are skipped",
       {},
       "<proxy><active>false</active><host>a</host></proxy>"
       "<proxy><active> "
       "true</active><host>b</host></proxy><proxy><host>c</host><active>TRUE</active></proxy>",
       with({{"http.proxyProtocol", "https"},
             {"https.proxyProtocol", "https"},
             {"http.proxyHost", "c"},
             {"https.proxyHost", "c"}}),
       false},
      {"a proxy without a host is skipped",
       {},
       "<proxy><port>1</port><username>u</username></proxy>",
       {},
       false},
      {"an empty host is written",
       {},
       "<proxy><host></host><username>u</username></proxy>",
       with({{"http.proxyProtocol", "https"},
             {"https.proxyProtocol", "https"},
             {"http.proxyHost", ""},
             {"https.proxyHost", ""},
             {"http.proxyUser", "u"},
             {"https.proxyUser", "u"}}),
       true},
      // The second proxy never receives the first one's port, user or password.
      {"two proxies: the last wins whole",
       {},
       "<proxy><protocol>http</protocol><host>first</host><port>3128</port><username>alice</"
       "username>"
       "<password>s3cret</password><nonProxyHosts>x</nonProxyHosts></proxy>"
       "<proxy><host>second</host></proxy>",
       with({{"http.proxyProtocol", "https"},
             {"https.proxyProtocol", "https"},
             {"http.proxyHost", "second"},
             {"https.proxyHost", "second"}}),
       false},
      {"two proxies: the second's own values",
       {},
       "<proxy><host>first</host><username>alice</username><password>a</password></proxy>"
       "<proxy><host>second</host><username>bob</username></proxy>",
       with({{"http.proxyProtocol", "https"},
             {"https.proxyProtocol", "https"},
             {"http.proxyHost", "second"},
             {"https.proxyHost", "second"},
             {"http.proxyUser", "bob"},
             {"https.proxyUser", "bob"}}),
       true},
      // Values given on the command line stay for a proxy that does not give its own.
      {"the command line's values stay",
       {{"http.proxyUser", "cli"},
        {"https.proxyUser", "cli"},
        {"http.proxyPassword", "clipw"},
        {"https.proxyPassword", "clipw"},
        {"jdk.http.auth.tunneling.disabledSchemes", "Basic"}},
       "<proxy><host>first</host><username>alice</username><password>a</password><port>1</port></"
       "proxy>"
       "<proxy><host>second</host></proxy>",
       {{"http.proxyProtocol", "https"},
        {"https.proxyProtocol", "https"},
        {"http.proxyHost", "second"},
        {"https.proxyHost", "second"},
        {"http.proxyUser", "cli"},
        {"https.proxyUser", "cli"},
        {"http.proxyPassword", "clipw"},
        {"https.proxyPassword", "clipw"},
        {"jdk.http.auth.tunneling.disabledSchemes", "Basic"}},
       true},
      {"a command-line user with a settings proxy",
       {{"https.proxyUser", "cli"}},
       "<proxy><host>h</host></proxy>",
       with({{"http.proxyProtocol", "https"},
             {"https.proxyProtocol", "https"},
             {"http.proxyHost", "h"},
             {"https.proxyHost", "h"},
             {"https.proxyUser", "cli"}}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyWorld w;
    // These values must be in place before applyProxies() runs, because the rows check that they
    // come back after a proxy which overrode them is replaced by one without such values.
    for (const auto& [k, v] : c.commandLine) w.props.set(k, v);
    SetupProxy setup = w.setup();
    setup.applyProxies(read(settings(c.proxies)));
    // Compared before setupAuthenticator() is called, so the table describes what applyProxies()
    // wrote and nothing that the later step may add.
    EXPECT_EQ(w.proxyProps(), c.expected);
    EXPECT_EQ(setup.setupAuthenticator(), c.authenticator);
    // The returned flag and the installation must agree. In this table an authenticator is
    // expected exactly where a user is left in the properties, even if only https.proxyUser is set
    // or the host is empty.
    EXPECT_EQ(w.installed != nullptr, c.authenticator);
  }
}

// The authenticator takes a copy of the values when it is installed; later changes to the
// properties do not reach it.
TEST(SettingsProxies, TheInstalledAuthenticatorHoldsThePropertiesOfItsInstallation) {
  ProxyWorld w;
  SetupProxy setup = w.setup();
  setup.applyProxies(
      read(settings("<proxy><protocol>http</protocol><host>p</host><port>3128</port><username>u</"
                    "username></proxy>")));
  ASSERT_TRUE(setup.setupAuthenticator());
  // Changed after the installation on purpose: the answer below must still name "u". Its password
  // is empty because the settings gave none.
  w.props.set("http.proxyUser", "later");
  const auto answer =
      w.installed->getPasswordAuthentication(RequestorType::kProxy, "http", "p", 3128);
  EXPECT_EQ(answer, (PasswordAuthentication{"u", ""}));
  // The single proxy was written for both schemes, so the https side also has port 3128 and
  // protocol http.
  EXPECT_EQ(w.installed->https().port, "3128");
  EXPECT_EQ(w.installed->https().protocol, "http");
}

// Sets only the https host and user, so all other values have to come from defaults: port 80 for
// http, 443 for https, and each side's own scheme as its protocol.
TEST(SettingsProxies, DefaultsOfTheAuthenticatorValues) {
  ProxyWorld w;
  w.props.set("https.proxyHost", "s");
  w.props.set("https.proxyUser", "u");
  SetupProxy setup = w.setup();
  ASSERT_TRUE(setup.setupAuthenticator());
  EXPECT_EQ(w.installed->http().protocol, "http");
  EXPECT_EQ(w.installed->http().port, "80");
  EXPECT_EQ(w.installed->https().protocol, "https");
  EXPECT_EQ(w.installed->https().port, "443");
  // No proxy was applied in this test, yet the tunnelling property is present once the
  // authenticator has been set up.
  EXPECT_EQ(w.proxyProps().count("jdk.http.auth.tunneling.disabledSchemes"), 1u);
  // The default port takes part in the match as a number: a request for port 443 is answered
  // although no port property was set.
  EXPECT_EQ(w.installed->getPasswordAuthentication(RequestorType::kProxy, "https", "s", 443),
            (PasswordAuthentication{"u", ""}));
}

TEST(SettingsProxies, AddressForm) {
  struct Case {
    std::string address;
    Props expected;
  };
  // The exclusion list is expected to be empty although each row first sets it to "from-settings":
  // a proxy given as an address replaces the list left by earlier settings.
  const Props base = {{"jdk.http.auth.tunneling.disabledSchemes", ""}, {"http.nonProxyHosts", ""}};
  auto with = [&](std::string proto, std::string host, std::string port) {
    Props p = base;
    for (std::string_view s : {"http", "https"}) {
      p[std::string(s) + ".proxyProtocol"] = proto;
      p[std::string(s) + ".proxyHost"] = host;
      p[std::string(s) + ".proxyPort"] = port;
    }
    return p;
  };
  // Without a port, https gives 443 and the other schemes here, socks5 included, give 80. A
  // written port is read as a number, so "0443" becomes "443". An IPv6 host keeps its brackets.
  const std::vector<Case> cases = {
      {"https://proxy.corp", with("https", "proxy.corp", "443")},
      {"http://proxy.corp", with("http", "proxy.corp", "80")},
      {"socks5://proxy.corp", with("socks5", "proxy.corp", "80")},
      {"http://proxy.corp:3128/", with("http", "proxy.corp", "3128")},
      {"https://[::1]:0443", with("https", "[::1]", "443")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ProxyWorld w;
    w.props.set("http.nonProxyHosts", "from-settings");
    w.setup().setProxyProperties(c.address, std::nullopt, std::nullopt);
    EXPECT_EQ(w.proxyProps(), c.expected);
  }
  ProxyWorld w;
  SetupProxy setup = w.setup();
  // With the address absent or empty, nothing at all is written, not even the user and password
  // passed along with it.
  setup.setProxyProperties(std::nullopt, "u", "p");
  setup.setProxyProperties("", "u", "p");
  EXPECT_EQ(w.proxyProps(), Props{});
  setup.setProxyProperties("http://p:1", "u", std::nullopt);
  EXPECT_EQ(w.props.get("https.proxyUser"), "u");
  // An absent password leaves the property unset rather than empty, and the user alone is enough
  // for an authenticator.
  EXPECT_EQ(w.props.get("http.proxyPassword"), std::nullopt);
  EXPECT_TRUE(setup.setupAuthenticator());
}

TEST(SettingsProxies, AddressesThatCannotBeUsed) {
  struct Case {
    std::string address;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"http://us er:s3cret@proxy/",
       "Malformed proxy address: Illegal character in authority at index 9"},
      {"proxy.corp:3128",
       "Malformed proxy address: expected a scheme and a host, as in "
       "http://proxy.example.com:3128"},
      {"//proxy.corp:3128",
       "Malformed proxy address: expected a scheme and a host, as in "
       "http://proxy.example.com:3128"},
      {"http://my_proxy:3128",
       "Malformed proxy address: expected a scheme and a host, as in "
       "http://proxy.example.com:3128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ProxyWorld w;
    EXPECT_THROW_MESSAGE(w.setup().setProxyProperties(c.address, "u", "p"), ProxyAddressError,
                         c.message);
    // A refused address must leave no partial result: neither the host nor the user and password
    // may have been written before the exception.
    EXPECT_EQ(w.proxyProps(), Props{});
  }
}

TEST(SettingsProxies, DebugLinesMaskPasswords) {
  ProxyWorld w;
  SetupProxy setup = w.setup(true);
  setup.applyProxies(read(
      settings("<proxy><active>false</active><host>off</host><password>hidden1</password></proxy>"
               "<proxy><host>h</host><username>u</username><password>hidden2</password></proxy>")));
  (void)setup.setupAuthenticator();
  const std::string out = w.debug.str();
  // Both passwords begin with "hidden", so one search covers the inactive proxy as well as the
  // applied one.
  EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
  // The record of an inactive proxy is printed too, which is why masking has to happen when
  // records are listed and not only when properties are set.
  EXPECT_NE(out.find("darezeva-proxy, in map:\n  active=false\n  host=off\n  password=****\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("darezeva-proxy: setProperty(http.proxyPassword, ****)\n"), std::string::npos);
  EXPECT_NE(out.find("darezeva-proxy: setProperty(http.proxyHost, h)\n"), std::string::npos);
  // Masking concerns the output only; the property holds the real password.
  EXPECT_EQ(w.props.get("http.proxyPassword"), "hidden2");
}

// GoogleTest builds a new fixture for each test, so each starts with its own temporary folder and
// world. Tests that need several set-ups make further worlds of their own.
class SettingsFile : public ::testing::Test {
 protected:
  fs::path writeSettings(const fs::path& folder, std::string_view proxies) {
    fs::create_directories(folder);
    test_support::writeFile(folder / "settings.xml", settings(proxies));
    return folder / "settings.xml";
  }
  test_support::ScopedTempDir dir_;
  ProxyWorld w_;
};

// Each candidate file names a different host, so the https.proxyHost found at the end tells which
// file was read.
TEST_F(SettingsFile, TheMavenFolderSettings) {
  const fs::path home = dir_.path() / "home";
  writeSettings(home / ".m2", "<proxy><host>from-home</host></proxy>");
  writeSettings(dir_.path() / "maven", "<proxy><host>from-maven-home</host></proxy>");
  writeSettings(dir_.path() / "darezeva", "<proxy><host>from-darezeva</host></proxy>");
  writeSettings(dir_.path() / "prop", "<proxy><host>from-prop</host></proxy>");
  fs::create_directories(dir_.path() / "maven" / "conf");
  // A decoy: with the Maven home set to "maven", the expected host is the one from settings.xml
  // directly in that folder, not the one under conf.
  test_support::writeFile(dir_.path() / "maven" / "conf" / "settings.xml",
                          settings("<proxy><host>from-conf</host></proxy>"));
  struct Case {
    std::string name;
    platform::MapEnvironment env;
    Props props;
    std::optional<std::string> host;
  };
  // The names that begin with darezeva win over the plain Maven ones, both in the environment and
  // in the properties. The user's .m2 folder counts only when none of them is set: a configured
  // folder without a settings file gives no proxy instead of falling back to "from-home".
  const std::vector<Case> cases = {
      {"user home", {}, {}, "from-home"},
      {"MAVEN_HOME", {{"MAVEN_HOME", (dir_.path() / "maven").string()}}, {}, "from-maven-home"},
      {"DAREZEVA_MAVEN_HOME first",
       {{"MAVEN_HOME", (dir_.path() / "maven").string()},
        {"DAREZEVA_MAVEN_HOME", (dir_.path() / "darezeva").string()}},
       {},
       "from-darezeva"},
      {"darezeva.maven.home",
       {},
       {{"darezeva.maven.home", (dir_.path() / "prop").string()},
        {"maven.home", (dir_.path() / "maven").string()}},
       "from-prop"},
      {"maven.home", {}, {{"maven.home", (dir_.path() / "maven").string()}}, "from-maven-home"},
      {"a folder without settings", {{"MAVEN_HOME", (dir_.path() / "nothing").string()}}, {}, {}},
      // An empty setting is set, and names no file: nothing is read, not even the home's.
      {"empty setting", {{"MAVEN_HOME", ""}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyWorld w;
    w.env = c.env;
    // Set in every row, so an unwanted fall back to the home folder would show up as "from-home".
    w.props.set("user.home", home.string());
    for (const auto& [k, v] : c.props) w.props.set(k, v);
    w.setup().setupProperties();
    EXPECT_EQ(w.props.get("https.proxyHost"), c.host);
  }
}

TEST_F(SettingsFile, SetupInstallsTheAuthenticatorOfTheSettings) {
  const fs::path home = dir_.path() / "home";
  writeSettings(home / ".m2",
                "<proxy><host>p</host><port>3128</port><username>u</username>"
                "<password>pw</password></proxy>");
  w_.props.set("user.home", home.string());
  w_.setup(true).setup();
  // Has to be an ASSERT, since the next check dereferences the pointer.
  ASSERT_NE(w_.installed, nullptr);
  EXPECT_EQ(w_.installed->getPasswordAuthentication(RequestorType::kProxy, "https", "p", 3128),
            (PasswordAuthentication{"u", "pw"}));
  EXPECT_NE(
      w_.debug.str().find("darezeva-proxy, found " + (home / ".m2" / "settings.xml").string()),
      std::string::npos);
}

TEST_F(SettingsFile, NoFileIsADebugLineOnly) {
  w_.props.set("user.home", (dir_.path() / "nobody").string());
  w_.setup(true).setup();
  EXPECT_EQ(w_.installed, nullptr);
  // Compares the whole debug text, so a missing file may cause this one line and no other output,
  // and no exception.
  EXPECT_EQ(w_.debug.str(), "darezeva-proxy, not found:" +
                                (dir_.path() / "nobody" / ".m2" / "settings.xml").string() + "\n");
  // A folder named settings.xml is no settings file.
  fs::create_directories(dir_.path() / "m" / "settings.xml");
  ProxyWorld w;
  w.env.set("MAVEN_HOME", (dir_.path() / "m").string());
  w.setup().setup();
  EXPECT_EQ(w.proxyProps(), Props{});
}

// The first proxy is complete before the parser meets the unclosed second one. Nothing may be
// applied until the whole document has been read, or "h" would already be in the properties.
TEST_F(SettingsFile, AMalformedFileAppliesNothing) {
  fs::create_directories(dir_.path() / "m");
  test_support::writeFile(dir_.path() / "m" / "settings.xml",
                          "<settings><proxies><proxy><host>h</host></proxy><proxy></proxies>");
  w_.env.set("MAVEN_HOME", (dir_.path() / "m").string());
  EXPECT_THROW(w_.setup().setupProperties(), core::compatibility::XmlParseError);
  EXPECT_EQ(w_.proxyProps(), Props{});
  // A file named directly must exist: here a missing one raises an error, whereas the search done
  // by setup() only notes it in the debug output.
  EXPECT_THROW(w_.setup().setupPropertiesFrom(dir_.path() / "missing.xml"), platform::IoError);
}

}  // namespace
}  // namespace darezeva::proxy
