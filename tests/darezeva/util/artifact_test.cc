#include "darezeva/util/artifact.h"

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/concurrency.h"

namespace darezeva::util {
namespace {

constexpr std::string_view kUrl = "https://repo.example/org/lib/1.0/lib-1.0.jar";

Artifact sample() {
  const std::string url(kUrl);
  return Artifact::apply(url, {{"SHA-1", url + ".sha1"}, {"MD5", url + ".md5"}},
                         {{"sig", Artifact::apply(url + ".asc")}}, true, false,
                         Authentication::apply("alice", "s3cr3t"));
}

TEST(Artifact, FromUrlTakesOffAFinalChangingMarker) {
  struct Case {
    std::string text;
    std::string url;
    bool changing;
  };
  const std::string u(kUrl);
  const std::vector<Case> cases = {
      {u + "?changing", u, true},
      {u + "?changing=true", u, true},
      {u + "?changing=false", u, false},
      {u, u, false},
      {"?changing", "", true},
      {"?changing=false", "", false},
      {"", "", false},
      // Letter case, an ampersand, other parameters or anything after the marker keep the
      // whole text as the URL.
      {u + "?CHANGING", u + "?CHANGING", false},
      {u + "?changing=TRUE", u + "?changing=TRUE", false},
      {u + "?a=1&changing", u + "?a=1&changing", false},
      {u + "?a=1&changing=true", u + "?a=1&changing=true", false},
      {u + "&changing", u + "&changing", false},
      {u + "?changing&a=1", u + "?changing&a=1", false},
      {u + "?changing ", u + "?changing ", false},
      {u + "?changing=yes", u + "?changing=yes", false},
      // Only one marker is taken off.
      {u + "?changing?changing", u + "?changing", true},
      {u + "?changing=false?changing", u + "?changing=false", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Artifact a = Artifact::fromUrl(c.text);
    EXPECT_EQ(a.url(), c.url);
    EXPECT_EQ(a.changing(), c.changing);
    EXPECT_EQ(a, Artifact::apply(c.url).withChanging(c.changing));
    EXPECT_TRUE(a.checksumUrls().empty());
    EXPECT_TRUE(a.extra().empty());
    EXPECT_FALSE(a.optional());
    EXPECT_FALSE(a.authentication().has_value());
  }
}

TEST(Artifact, ApplyOfAUrlSetsTheDefaults) {
  const Artifact a = Artifact::apply(std::string(kUrl));
  EXPECT_EQ(a, Artifact::apply(std::string(kUrl), {}, {}, false, false, std::nullopt));
  EXPECT_EQ(a.toString(), "Artifact(" + std::string(kUrl) + ", Map(), Map(), false, false, None)");
}

TEST(Artifact, PrintedForm) {
  const std::string u(kUrl);
  EXPECT_EQ(sample().toString(),
            "Artifact(" + u + ", Map(MD5 -> " + u + ".md5, SHA-1 -> " + u +
                ".sha1), Map(sig -> Artifact(" + u +
                ".asc, Map(), Map(), false, false, None)), true, false, "
                "Some(Authentication(Some(alice), ****, List(), List(), false, None, true, "
                "false)))");
  EXPECT_EQ(sample().toString().find("s3cr3t"), std::string::npos);
}

TEST(Artifact, PrintedUrlsHideTheirPassword) {
  struct Case {
    std::string url;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"https://alice:s3cr3t@repo.example/a.jar", "https://alice:****@repo.example/a.jar"},
      {"https://alice:s3cr3t@repo.example", "https://alice:****@repo.example"},
      {"https://alice:s3cr3t@repo.example:8443?x#y", "https://alice:****@repo.example:8443?x#y"},
      {"https://alice:@repo.example/a.jar", "https://alice:****@repo.example/a.jar"},
      // An "@" or ":" in the password, or a ":" in the user's place, is hidden as well.
      {"https://alice:p@ss:w@repo.example/a.jar", "https://alice:****@repo.example/a.jar"},
      {"https://:s3cr3t@repo.example/a.jar", "https://:****@repo.example/a.jar"},
      // A user without a password is not a secret.
      {"https://alice@repo.example/a.jar", "https://alice@repo.example/a.jar"},
      // Only the authority holds user information.
      {"https://repo.example:8443/a.jar", "https://repo.example:8443/a.jar"},
      {"https://repo.example/x:y@z/a.jar", "https://repo.example/x:y@z/a.jar"},
      {"https://repo.example?q=a:b@c", "https://repo.example?q=a:b@c"},
      {"file:/home/a:b@c/a.jar", "file:/home/a:b@c/a.jar"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Artifact a = Artifact::apply(c.url).withChecksumUrls({{"SHA-1", c.url + ".sha1"}});
    EXPECT_EQ(a.toString(), "Artifact(" + c.printed + ", Map(SHA-1 -> " + c.printed +
                                ".sha1), Map(), false, false, None)");
    EXPECT_EQ(a.url(), c.url) << "only the printed form is masked";
    const Artifact outer = Artifact::apply("https://repo.example/b.jar").withExtra({{"sig", a}});
    EXPECT_NE(outer.toString().find("Map(sig -> " + a.toString() + ")"), std::string::npos);
  }
}

TEST(Artifact, WithChangingEqualsFromUrlWithTheMarker) {
  const std::string u(kUrl);
  EXPECT_EQ(Artifact::apply(u).withChanging(true), Artifact::fromUrl(u + "?changing"));
  EXPECT_EQ(Artifact::apply(u).withChanging(true).hashCode(),
            Artifact::fromUrl(u + "?changing").hashCode());
}

TEST(Artifact, EqualityComparesEveryField) {
  const Artifact base = sample();
  const Artifact rebuilt = sample();
  EXPECT_FALSE(base.isSameInstance(rebuilt));
  EXPECT_EQ(base, rebuilt);
  EXPECT_EQ(base.hashCode(), rebuilt.hashCode());
  const std::vector<std::pair<std::string, Artifact>> others = {
      {"url", base.withUrl("https://repo.example/other.jar")},
      {"checksums", base.withChecksumUrls({{"SHA-1", "x"}})},
      {"no checksums", base.withChecksumUrls({})},
      {"extra", base.withExtra({{"sig", Artifact::apply("x")}})},
      {"extra key", base.withExtra({{"asc", base.extra().at("sig")}})},
      {"changing", base.withChanging(false)},
      {"optional", base.withOptional(true)},
      {"no authentication", base.withAuthentication(std::nullopt)},
      {"other password", base.withAuthentication(Authentication::apply("alice", "other"))},
  };
  for (const auto& [name, other] : others) {
    SCOPED_TRACE(name);
    EXPECT_NE(base, other);
    EXPECT_NE(base.hashCode(), other.hashCode());
  }
}

TEST(Artifact, SettersShareTheMapsTheyKeep) {
  const Artifact base = sample();
  const std::vector<Artifact> copies = {
      base.withUrl("x"),
      base.withChanging(false),
      base.withOptional(true),
      base.withAuthentication(std::nullopt),
  };
  for (const Artifact& copy : copies) {
    SCOPED_TRACE(copy.toString());
    EXPECT_FALSE(copy.isSameInstance(base));
    EXPECT_EQ(&copy.checksumUrls(), &base.checksumUrls());
    EXPECT_EQ(&copy.extra(), &base.extra());
  }
  EXPECT_EQ(&base.withChecksumUrls({}).extra(), &base.extra());
  EXPECT_EQ(&base.withExtra({}).checksumUrls(), &base.checksumUrls());
  // Round trips give back an equal value.
  EXPECT_EQ(base.withOptional(true).withOptional(false), base);
  // A copied handle is the same value.
  const Artifact copy = base;
  EXPECT_TRUE(copy.isSameInstance(base));
}

TEST(Artifact, ConcurrentFirstHashesAgree) {
  const Artifact a = sample();
  const std::int32_t expected = sample().hashCode();
  std::vector<std::int32_t> seen(8);
  test_support::runConcurrently(static_cast<int>(seen.size()),
                                [&](int i) { seen[static_cast<std::size_t>(i)] = a.hashCode(); });
  for (std::int32_t h : seen) EXPECT_EQ(h, expected);
}

TEST(Artifact, RecordView) {
  const Artifact a = sample();
  EXPECT_EQ(Artifact::productPrefix(), "Artifact");
  ASSERT_EQ(Artifact::productArity(), 6);
  EXPECT_EQ(std::any_cast<std::string>(a.productElement(0)), a.url());
  EXPECT_EQ(std::any_cast<Artifact::ChecksumUrls>(a.productElement(1)), a.checksumUrls());
  EXPECT_EQ(std::any_cast<Artifact::Extra>(a.productElement(2)), a.extra());
  EXPECT_TRUE(std::any_cast<bool>(a.productElement(3)));
  EXPECT_FALSE(std::any_cast<bool>(a.productElement(4)));
  EXPECT_EQ(std::any_cast<std::optional<Authentication>>(a.productElement(5)), a.authentication());
  EXPECT_THROW((void)a.productElement(6), std::out_of_range);
  EXPECT_THROW((void)a.productElement(-1), std::out_of_range);
}

}  // namespace
}  // namespace darezeva::util
