/*
 * Checks the credentials record Authentication: the HTTP headers it yields, its printed form,
 * equality, hash and indexed fields. Records come from apply or the full constructor, and the
 * with... setters return changed copies, so the tests can vary one field at a time from a shared
 * base. Headers are assembled only when allHttpHeaders is called, which is also when header
 * producers run. Secrets take part in equality and headers but are masked in the printed form.
 */
#include "darezeva/util/authentication.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/expect_error.h"

namespace darezeva::util {
namespace {

// Every field set to something other than apply(user)'s default.
Authentication full() {
  // Positional arguments are user, password, headers, optional, realm, httpsOnly, passOnRedirect
  // and producers. Neighbouring booleans are easy to swap without a compile error, and httpsOnly
  // is false here because its default is true.
  return Authentication("alice", "s3cr3t", {{"X-Token", "t0ken"}}, true, "Realm", false, true,
                        {HeaderProducer([] {
                          // A new producer is made on each call, so two results of full() would
                          // not compare equal; tests that compare records keep a single base and
                          // derive the others from it.
                          return HttpHeaders{{"X-Later", "v"}};
                        })});
}

TEST(Authentication, BasicEncodingIsBase64OfTheUtf8Credentials) {
  struct Case {
    std::string user;
    std::string password;
    std::string encoded;
  };
  // The pound sign takes two bytes in UTF-8 (C2 A3), so "test:123£" is 10 bytes: three groups of
  // three and one left over, which gives 16 characters ending in "==". With user and password both
  // empty, the colon alone is still encoded, as "Og==".
  const std::vector<Case> cases = {
      {"Aladdin", "open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"test", "123\u00a3", "dGVzdDoxMjPCow=="},
      {"J\u00fcrgen", "p\u00e4ssw\u00f6rd\u20ac", "SsO8cmdlbjpww6Rzc3fDtnJk4oKs"},
      {"\u7528\u6237", "\u5bc6\u7801\U0001f511", "55So5oi3OuWvhueggfCflJE="},
      // Colons are not escaped, so user "a:b" reads like user "a" with password "b:c:d".
      {"a:b", "c:d", "YTpiOmM6ZA=="},
      {"", "", "Og=="},
      {"alice", "", "YWxpY2U6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + " / " + c.password);
    EXPECT_EQ(Authentication::basicAuthenticationEncode(c.user, c.password), c.encoded);
    // The same credentials must also reach the header, so the encoder and allHttpHeaders are held
    // to one expected text.
    EXPECT_EQ(Authentication::apply(c.user, c.password).allHttpHeaders(),
              (HttpHeaders{{"Authorization", "Basic " + c.encoded}}));
  }
}

TEST(Authentication, AuthorizationNeedsBothUserAndPassword) {
  EXPECT_EQ(Authentication::apply("alice").allHttpHeaders(), HttpHeaders{});
  // A password without a user gives no Authorization header, not one with an empty user name.
  // Extra headers do not depend on the credentials and are still returned.
  const Authentication passwordOnly(std::nullopt, "pw", {}, false, std::nullopt, true, false);
  EXPECT_EQ(passwordOnly.allHttpHeaders(), HttpHeaders{});
  EXPECT_EQ(passwordOnly.withHttpHeaders({{"X-A", "1"}}).allHttpHeaders(),
            (HttpHeaders{{"X-A", "1"}}));
}

TEST(Authentication, HeadersComeAuthorizationThenExtraThenProducedInOrder) {
  // The count goes into the X-Call value, so the header itself tells which run of the producer
  // made it.
  std::atomic<int> calls{0};
  const Authentication auth =
      Authentication::apply("u", "p")
          .withHttpHeaders({{"Authorization", "Bearer x"}, {"X-A", "1"}, {"X-A", "2"}})
          .withByNameHttpHeaders({HeaderProducer([&] {
                                    ++calls;
                                    return HttpHeaders{{"X-Call", std::to_string(calls.load())}};
                                  }),
                                  HeaderProducer([] { return HttpHeaders{}; }), HeaderProducer([] {
                                    return HttpHeaders{{"X-B", "3"}, {"X-A", "4"}};
                                  })});
  const std::string basic = "Basic " + Authentication::basicAuthenticationEncode("u", "p");
  EXPECT_EQ(calls.load(), 0) << "producers run only when headers are asked for";
  // Nothing is merged or replaced: the caller's own Authorization follows the computed one, and
  // X-A appears three times. The producer that returns an empty list adds no entry and does not
  // disturb the order of its neighbours.
  EXPECT_EQ(auth.allHttpHeaders(), (HttpHeaders{{"Authorization", basic},
                                                {"Authorization", "Bearer x"},
                                                {"X-A", "1"},
                                                {"X-A", "2"},
                                                {"X-Call", "1"},
                                                {"X-B", "3"},
                                                {"X-A", "4"}}));
  // Produced anew at every call.
  EXPECT_EQ(auth.allHttpHeaders()[4], (std::pair<std::string, std::string>("X-Call", "2")));
  // Two requests for headers made two calls, so no result was kept from the first. Index 4 is
  // X-Call because two Authorization and two X-A entries come before it.
  EXPECT_EQ(calls.load(), 2);
}

TEST(Authentication, ProducerFailurePropagates) {
  // The explicit return type is needed: a lambda whose body only throws would be deduced to return
  // void and would not fit a producer of headers.
  const Authentication auth = Authentication::apply("u").withByNameHttpHeaders(
      {HeaderProducer([]() -> HttpHeaders { throw std::runtime_error("token expired"); })});
  EXPECT_THROW_MESSAGE((void)auth.allHttpHeaders(), std::runtime_error, "token expired");
}

TEST(Authentication, UserOnly) {
  struct Case {
    std::string name;
    Authentication auth;
    bool userOnly;
  };
  const Authentication user = Authentication::apply("alice");
  // Each row with a user departs from apply("alice") in one field, so a field left out of userOnly
  // would show up as a single failing row. An empty password counts as a password, and an
  // empty-handed producer counts as a producer, since userOnly looks at what is set and not at the
  // headers that result.
  const std::vector<Case> cases = {
      {"apply(user)", user, true},
      {"apply(user) rebuilt field by field",
       Authentication("alice", std::nullopt, {}, false, std::nullopt, true, false, {}), true},
      {"withHttpsOnly(false)", user.withHttpsOnly(false), false},
      {"with a password", Authentication::apply("alice", "pw"), false},
      {"with an empty password", user.withPasswordOpt(""), false},
      {"with a header", user.withHttpHeaders({{"X", "1"}}), false},
      {"optional", user.withOptional(true), false},
      {"with a realm", user.withRealmOpt("r"), false},
      {"passOnRedirect", user.withPassOnRedirect(true), false},
      {"with a producer",
       user.withByNameHttpHeaders({HeaderProducer([] { return HttpHeaders{}; })}), false},
      // Without a user the answer is true whatever else the record holds.
      {"no user", user.withUserOpt(std::nullopt), true},
      {"no user, everything else set", full().withUserOpt(std::nullopt), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.auth.userOnly(), c.userOnly);
  }
}

TEST(Authentication, PrintedFormsNeverShowSecrets) {
  struct Case {
    Authentication auth;
    std::string expected;
  };
  // The first two rows print the same text, so the output does not even reveal whether a password
  // is set. Header names stay readable while their values become ****, and a producer is shown as
  // [lazy] instead of what it would return.
  const std::vector<Case> cases = {
      {Authentication::apply("alice"),
       "Authentication(Some(alice), ****, List(), List(), false, None, true, false)"},
      {Authentication::apply("alice", "s3cr3t"),
       "Authentication(Some(alice), ****, List(), List(), false, None, true, false)"},
      {full(),
       "Authentication(Some(alice), ****, List((X-Token,****)), List([lazy]), true, "
       "Some(Realm), false, true)"},
      {Authentication(std::nullopt, std::nullopt, {{"A", "x"}, {"B", "y"}}, false, std::nullopt,
                      true, false),
       "Authentication(None, ****, List((A,****), (B,****)), List(), false, None, true, false)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.auth.toString(), c.expected);
  }
  const std::string printed = full().toString();
  EXPECT_EQ(printed.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(printed.find("t0ken"), std::string::npos);
}

TEST(Authentication, EqualityComparesEveryField) {
  const Authentication base = full();
  // Setting a field to the value it already has must give an equal record with an equal hash;
  // full() has optional set to true.
  EXPECT_EQ(base, base.withOptional(true));
  EXPECT_EQ(base.hashCode(), base.withOptional(true).hashCode());
  const HeaderProducer sameBehaviour([] { return HttpHeaders{{"X-Later", "v"}}; });
  // Every row changes one field of base. The row with two X-Token entries shows that a repeated
  // header counts, although both entries are the same.
  const std::vector<std::pair<std::string, Authentication>> others = {
      {"user", base.withUserOpt("bob")},
      {"no user", base.withUserOpt(std::nullopt)},
      {"password", base.withPasswordOpt("other")},
      {"no password", base.withPasswordOpt(std::nullopt)},
      {"header value", base.withHttpHeaders({{"X-Token", "other"}})},
      {"header order", base.withHttpHeaders({{"X-Token", "t0ken"}, {"X-Token", "t0ken"}})},
      {"optional", base.withOptional(false)},
      {"realm", base.withRealmOpt(std::nullopt)},
      {"httpsOnly", base.withHttpsOnly(true)},
      {"passOnRedirect", base.withPassOnRedirect(false)},
      // Producers compare by identity, not by what they produce.
      {"producer", base.withByNameHttpHeaders({sameBehaviour})},
  };
  for (const auto& [name, other] : others) {
    SCOPED_TRACE(name);
    EXPECT_NE(base, other);
    // Unequal records may in general share a hash; this stricter check is there to show that each
    // field feeds into it.
    EXPECT_NE(base.hashCode(), other.hashCode());
  }
  // Both records hold copies of the same HeaderProducer, and copying keeps its identity, so they
  // are equal although built separately.
  const Authentication withProducer =
      Authentication::apply("u").withByNameHttpHeaders({sameBehaviour});
  EXPECT_EQ(withProducer, Authentication::apply("u").withByNameHttpHeaders({sameBehaviour}));
}

TEST(Authentication, PassOnRedirectAloneChangesEqualityAndPrintedForm) {
  const Authentication a = Authentication::apply("u", "p");
  // With all else equal, this flag must show up both in equality and as the last value of the
  // printed form.
  const Authentication b = a.withPassOnRedirect(true);
  EXPECT_NE(a, b);
  EXPECT_NE(a.toString(), b.toString());
}

TEST(Authentication, SettersShareTheListsTheyKeep) {
  const Authentication base = full();
  const std::vector<Authentication> copies = {
      base.withUserOpt("bob"),    base.withPasswordOpt("x"), base.withOptional(false),
      base.withRealmOpt("other"), base.withHttpsOnly(true),  base.withPassOnRedirect(false),
  };
  for (const Authentication& copy : copies) {
    SCOPED_TRACE(copy.toString());
    // Addresses are compared, not contents: a setter that copied an unchanged list would still
    // pass an equality check but fail here.
    EXPECT_EQ(&copy.httpHeaders(), &base.httpHeaders());
    EXPECT_EQ(&copy.byNameHttpHeaders(), &base.byNameHttpHeaders());
  }
  // Replacing one list gives it new storage and leaves the other shared. Both records are alive at
  // this point, so differing addresses do mean separate lists.
  const Authentication headers = base.withHttpHeaders({{"X", "1"}});
  EXPECT_NE(&headers.httpHeaders(), &base.httpHeaders());
  EXPECT_EQ(&headers.byNameHttpHeaders(), &base.byNameHttpHeaders());
  const Authentication producers = base.withByNameHttpHeaders({});
  EXPECT_EQ(&producers.httpHeaders(), &base.httpHeaders());
  EXPECT_TRUE(producers.byNameHttpHeaders().empty());
  // The other fields stay as they were.
  EXPECT_EQ(base.withOptional(false).withOptional(true), base);
}

TEST(Authentication, RecordView) {
  const Authentication a = full();
  EXPECT_EQ(Authentication::productPrefix(), "Authentication");
  // Asserted, not just expected, because the element reads below rely on there being eight fields,
  // numbered 0 to 7 in constructor order.
  ASSERT_EQ(Authentication::productArity(), 8);
  // any_cast demands the exact stored type, so these lines fix the type of each element as well as
  // its value: the user must be held as an optional string, not a plain one.
  EXPECT_EQ(std::any_cast<std::optional<std::string>>(a.productElement(0)), "alice");
  EXPECT_EQ(std::any_cast<HttpHeaders>(a.productElement(2)), a.httpHeaders());
  EXPECT_EQ(std::any_cast<std::optional<std::string>>(a.productElement(4)), "Realm");
  EXPECT_EQ(std::any_cast<std::vector<HeaderProducer>>(a.productElement(7)), a.byNameHttpHeaders());
  // With eight fields, index 8 is the first one out of range.
  EXPECT_THROW((void)a.productElement(8), std::out_of_range);
}

}  // namespace
}  // namespace darezeva::util
