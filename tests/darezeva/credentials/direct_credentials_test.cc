/*
 * Checks when one host's login data applies to a URL and what it hands on to a request. The tests
 * derive variants from one shared value and run them through two matchers, one driven by URL and
 * realm, the other by URL and an explicit user name. Further tests pin the conversion to request
 * authentication, the printed form, equality, hash and access by index. A password must count for
 * equality yet stay out of printed text and hash.
 */
#include "darezeva/credentials/direct_credentials.h"

#include <gtest/gtest.h>

#include <any>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/utf16.h"

namespace darezeva::credentials {
namespace {

using Realm = std::optional<std::string>;

// The baseline for the tables. The with-methods return changed copies, so a case differs from it
// just in what it names.
DirectCredentials repo() { return DirectCredentials::apply("repo.example.com", "alice", "s3cret"); }

TEST(DirectCredentials, ThreeValueFactoryDefaults) {
  const DirectCredentials c = repo();
  EXPECT_EQ(c.host(), "repo.example.com");
  EXPECT_EQ(c.username(), "alice");
  EXPECT_EQ(c.password(), Password("s3cret"));
  EXPECT_EQ(c.realm(), std::nullopt);
  EXPECT_TRUE(c.optional());
  EXPECT_TRUE(c.matchHost());
  EXPECT_FALSE(c.httpsOnly());
  EXPECT_FALSE(c.passOnRedirect());
  EXPECT_EQ(c.get(), std::vector<DirectCredentials>{c});
  // The field record's defaults are the factory's.
  EXPECT_EQ(c,
            DirectCredentials(
                {.host = "repo.example.com", .username = "alice", .password = Password("s3cret")}));
}

TEST(DirectCredentials, AutoMatchesTable) {
  struct Case {
    DirectCredentials credentials;
    std::string url;
    Realm realm;
    bool expected;
  };
  // Without a realm the credential accepts whatever realm is asked for, even none. With one set,
  // the request must carry exactly that text, so "nexus" fails and "Nexus" passes.
  const DirectCredentials realmed = repo().withRealm("Nexus");
  const std::vector<Case> cases = {
      {repo(), "https://repo.example.com/maven2/a.pom", {}, true},
      {repo(), "http://repo.example.com/maven2/a.pom", {}, true},
      {repo().withHttpsOnly(true), "http://repo.example.com/a", {}, false},
      {repo().withHttpsOnly(true), "https://repo.example.com/a", {}, true},
      {repo(), "https://repo.example.com:8443/a", {}, true},
      {repo(), "https://repo.example.com:1/a", {}, true},
      {repo(), "HTTPS://repo.example.com/a", {}, false},
      {repo(), "Http://repo.example.com/a", {}, false},
      {repo(), "https://Repo.Example.com/a", {}, false},
      {repo(), "ftp://repo.example.com/a", {}, false},
      {repo(), "//repo.example.com/a", {}, false},
      {repo(), "https://other.example.com/a", {}, false},
      {repo(), "https://bob@repo.example.com/a", {}, true},
      {repo(), "https://repo.example.com/a b", {}, false},
      {repo(), "not a url", {}, false},
      {repo(), "", {}, false},
      {repo(), "https:///a", {}, false},
      {repo(), "https://repo.example.com/a", "Any realm", true},
      {realmed, "https://repo.example.com/a", {}, false},
      {realmed, "https://repo.example.com/a", "Other", false},
      {realmed, "https://repo.example.com/a", "nexus", false},
      {realmed, "https://repo.example.com/a", "Nexus", true},
      {repo().withMatchHost(false), "https://repo.example.com/a", {}, false},
      {DirectCredentials({.host = "repo.example.com", .username = "alice"}),
       "https://repo.example.com/a",
       {},
       false},
      {DirectCredentials({.host = "repo.example.com", .password = Password("pw")}),
       "https://repo.example.com/a",
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.credentials.toString() + " " + c.url);
    EXPECT_EQ(c.credentials.autoMatches(c.url, c.realm), c.expected);
  }
}

TEST(DirectCredentials, MatchesTable) {
  struct Case {
    DirectCredentials credentials;
    std::string url;
    std::string user;
    bool expected;
  };
  // Stricter than autoMatches about the user part of a URL: its presence is enough to refuse, even
  // when it names the same user ("alice@") or is empty ("@"). The malformed escape "%zz" makes the
  // URL invalid, which gives false.
  const std::vector<Case> cases = {
      {repo(), "https://repo.example.com/a", "alice", true},
      {repo(), "http://repo.example.com:8080/a", "alice", true},
      {repo(), "https://repo.example.com/a", "Alice", false},
      {repo(), "https://repo.example.com/a", "bob", false},
      {repo(), "https://alice@repo.example.com/a", "alice", false},
      {repo(), "https://@repo.example.com/a", "alice", false},
      {repo(), "https://REPO.example.com/a", "alice", false},
      {repo(), "HTTP://repo.example.com/a", "alice", false},
      {repo().withHttpsOnly(true), "http://repo.example.com/a", "alice", false},
      // matchHost plays no part in an explicit user match.
      {repo().withMatchHost(false), "https://repo.example.com/a", "alice", true},
      // Nor does the realm.
      {repo().withRealm("Nexus"), "https://repo.example.com/a", "alice", true},
      {repo(), "https://repo.example.com/%zz", "alice", false},
      {DirectCredentials({.host = "repo.example.com", .username = "alice"}),
       "https://repo.example.com/a", "alice", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.credentials.toString() + " " + c.url + " " + c.user);
    EXPECT_EQ(c.credentials.matches(c.url, c.user), c.expected);
  }
}

TEST(DirectCredentials, AuthenticationCarriesUserPasswordFlagsAndRealm) {
  const util::Authentication auth =
      repo().withRealm("Nexus").withHttpsOnly(true).withPassOnRedirect(true).authentication();
  // The third argument is the optional flag. Host and matchHost are not carried over, so the URL
  // has to be matched on the credential itself.
  EXPECT_EQ(auth, util::Authentication::apply("alice", "s3cret", true, "Nexus", true, true));
  EXPECT_TRUE(auth.httpHeaders().empty());
  EXPECT_TRUE(auth.byNameHttpHeaders().empty());

  const DirectCredentials noUser({.host = "h", .optional = false});
  // A missing user becomes the empty string, but a missing password stays absent.
  EXPECT_EQ(noUser.authentication(),
            util::Authentication::apply("", std::nullopt, false, std::nullopt, false, false));
}

TEST(DirectCredentials, PrintedFormNeverShowsThePassword) {
  // The order is host, user, password, realm, optional, matchHost, httpsOnly, passOnRedirect. A
  // set password prints as Some(****) and an absent one as None, so the text still tells whether
  // there is one.
  EXPECT_EQ(repo().toString(),
            "DirectCredentials(repo.example.com, Some(alice), Some(****), None, true, true, false, "
            "false)");
  const DirectCredentials bare({.host = "h",
                                .realm = "R",
                                .optional = false,
                                .matchHost = false,
                                .httpsOnly = true,
                                .passOnRedirect = true});
  EXPECT_EQ(bare.toString(), "DirectCredentials(h, None, None, Some(R), false, false, true, true)");
  std::ostringstream out;
  out << repo() << ' ' << Password("s3cret");
  EXPECT_EQ(out.str().find("s3cret"), std::string::npos);
  EXPECT_EQ(Password("s3cret").toString(), "****");
}

TEST(DirectCredentials, PasswordsChangeEqualityButNeverTheHash) {
  const DirectCredentials a = repo();
  const DirectCredentials b = DirectCredentials::apply("repo.example.com", "alice", "other");
  EXPECT_NE(a, b);
  // Equal values must share a hash, and unequal ones may. Credentials that differ in the password
  // alone collide, and a hash table then has to tell them apart by equality.
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_EQ(Password("x").hashCode(), Password("y").hashCode());
  EXPECT_EQ(Password("x").hashCode(), platform::textHash("****"));
  EXPECT_EQ(a, DirectCredentials::apply("repo.example.com", "alice", "s3cret"));
  EXPECT_EQ(a.hashCode(), repo().hashCode());
  // Every other field moves the hash.
  for (const DirectCredentials& other :
       {DirectCredentials::apply("repo2.example.com", "alice", "s3cret"),
        DirectCredentials::apply("repo.example.com", "bob", "s3cret"), a.withRealm("R"),
        a.withMatchHost(false), a.withHttpsOnly(true), a.withPassOnRedirect(true),
        DirectCredentials({.host = "repo.example.com",
        .username = "alice",
        .password = Password("s3cret"),
        .optional = false})}) {
    SCOPED_TRACE(other.toString());
    EXPECT_NE(a, other);
    // Different hashes are not promised in general. The check holds for these chosen values and
    // shows that the changed field takes part in the hash.
    EXPECT_NE(a.hashCode(), other.hashCode());
  }
}

TEST(DirectCredentials, RecordView) {
  const DirectCredentials c = repo();
  // Indexes run from 0 to 7 in the order of the printed form, so 8 is the first to throw.
  EXPECT_EQ(DirectCredentials::productArity(), 8);
  EXPECT_EQ(std::any_cast<std::string>(c.productElement(0)), "repo.example.com");
  EXPECT_EQ(std::any_cast<std::optional<Password>>(c.productElement(2)), Password("s3cret"));
  EXPECT_TRUE(std::any_cast<bool>(c.productElement(5)));
  EXPECT_THROW((void)c.productElement(8), std::out_of_range);
}

}  // namespace
}  // namespace darezeva::credentials
