/*
 * Checks EnvEntry, which pairs an environment variable name with a system property name and reads
 * both into an EnvValues. A read reports the two sources side by side without choosing between
 * them, and it tells an empty value from an unset one. Most tests pass in their own environment
 * and property table; two use the process-wide ones through read() without arguments. The rest
 * covers masking of secrets, equality and hashes.
 */
#include "darezeva/util/env_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/hashing.h"
#include "platform/system_properties.h"

namespace darezeva::util {
namespace {

using Opt = std::optional<std::string>;

struct Case {
  std::string label;
  // Here nullopt means that the source is left unset, and an empty string means that it is set to
  // nothing; the two must stay distinct in the result.
  Opt env;
  Opt prop;
  std::string printed;
};

TEST(EnvEntry, ReadTakesBothSourcesAsTheyAre) {
  const EnvEntry entry("DAREZEVA_TTL", "darezeva.ttl");
  const std::vector<Case> cases = {
      {"both", "x", "y", "EnvValues(Some(x),Some(y))"},
      {"property only", std::nullopt, "y", "EnvValues(None,Some(y))"},
      {"variable only", "x", std::nullopt, "EnvValues(Some(x),None)"},
      {"neither", std::nullopt, std::nullopt, "EnvValues(None,None)"},
      {"empty variable is present", "", std::nullopt, "EnvValues(Some(),None)"},
      {"blanks are kept", " x ", " ", "EnvValues(Some( x ),Some( ))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::MapEnvironment env;
    platform::SystemProperties props;
    if (c.env) env.set("DAREZEVA_TTL", *c.env);
    if (c.prop) props.set("darezeva.ttl", *c.prop);
    // Unrelated entries are present in both sources, so a read that ignored the names would be
    // noticed in the "neither" row.
    env.set("DAREZEVA_MODE", "other");
    props.set("darezeva.mode", "other");
    const EnvValues v = entry.read(env, props);
    EXPECT_EQ(v.env(), c.env);
    EXPECT_EQ(v.prop(), c.prop);
    EXPECT_EQ(v.toString(), c.printed);
    EXPECT_EQ(v, EnvValues(c.env, c.prop));
  }
}

TEST(EnvEntry, ReadsOnEveryCall) {
  const EnvEntry entry("DAREZEVA_CACHE", "darezeva.cache");
  platform::MapEnvironment env;
  platform::SystemProperties props;
  props.set("darezeva.cache", "/old");
  const EnvValues before = entry.read(env, props);
  // The change must show in the next read but not in the EnvValues already taken, which keeps the
  // old text.
  props.set("darezeva.cache", "/new");
  const EnvValues after = entry.read(env, props);
  EXPECT_EQ(before.prop(), Opt("/old"));
  EXPECT_EQ(after.prop(), Opt("/new"));
}

TEST(EnvEntry, ReadUsesTheGlobalPropertyTable) {
  const EnvEntry entry("DAREZEVA_TEST_UNSET_VARIABLE_7", "darezeva.test.env-entry");
  platform::SystemProperties::global().set("darezeva.test.env-entry", "v1");
  EXPECT_EQ(entry.read().prop(), Opt("v1"));
  platform::SystemProperties::global().set("darezeva.test.env-entry", "v2");
  EXPECT_EQ(entry.read().prop(), Opt("v2"));
  EXPECT_EQ(entry.read().env(), std::nullopt);
  // The table is shared by the whole process, so the entry is taken out again; the last read then
  // shows that removal is seen too.
  platform::SystemProperties::global().remove("darezeva.test.env-entry");
  EXPECT_EQ(entry.read().prop(), std::nullopt);
}

TEST(EnvEntry, ReadTakesTheProcessEnvironmentAsItIsAtTheCall) {
  // Each test runs in a process of its own, and this one starts no threads, so setting a
  // variable here races with nobody.
  constexpr const char* kName = "DAREZEVA_TEST_ENV_ENTRY_LIVE";
  // Clears a value that might be inherited from the shell, so the first read starts from an unset
  // variable.
  ASSERT_EQ(::unsetenv(kName), 0);
  const EnvEntry entry(kName, "darezeva.test.env-entry-live");
  EXPECT_EQ(entry.read().env(), std::nullopt);
  // The last argument 1 lets setenv replace an existing value; with 0 the later call with an empty
  // string would leave "first" in place and still return success.
  ASSERT_EQ(::setenv(kName, "first", 1), 0);
  EXPECT_EQ(entry.read().env(), Opt("first"));
  ASSERT_EQ(::setenv(kName, "", 1), 0);
  EXPECT_EQ(entry.read().env(), Opt(""));
  // After the empty string above, this shows the other case: an unset variable reads as nullopt.
  ASSERT_EQ(::unsetenv(kName), 0);
  EXPECT_EQ(entry.read().env(), std::nullopt);
}

TEST(EnvEntry, SecretValuesNeverPrint) {
  const EnvEntry entry = EnvEntry::secret("DAREZEVA_CREDENTIALS", "darezeva.credentials");
  EXPECT_TRUE(entry.carriesSecret());
  platform::MapEnvironment env{{"DAREZEVA_CREDENTIALS", "host user:hunter2"}};
  platform::SystemProperties props;
  const EnvValues v = entry.read(env, props);
  EXPECT_EQ(v.env(), Opt("host user:hunter2"));  // the value itself is intact
  // Only the printed form is masked. It still shows which source was set, since the missing
  // property prints as None.
  EXPECT_EQ(v.toString(), "EnvValues(Some(****),None)");
  // The right-hand side is built without any secret mark, so masking is not part of equality.
  EXPECT_EQ(v, EnvValues(Opt("host user:hunter2"), std::nullopt));
  // The names are no secret and print in full.
  EXPECT_EQ(entry.toString(), "EnvEntry(DAREZEVA_CREDENTIALS,darezeva.credentials)");
}

TEST(EnvEntry, StructuralEqualityHashAndPrintedForm) {
  const EnvEntry a("DAREZEVA_MIRRORS", "darezeva.mirrors");
  EXPECT_EQ(a, EnvEntry("DAREZEVA_MIRRORS", "darezeva.mirrors"));
  EXPECT_NE(a, EnvEntry("DAREZEVA_MIRRORS", "darezeva.mirrors.extra"));
  EXPECT_NE(a, EnvEntry("DAREZEVA_EXTRA_MIRRORS", "darezeva.mirrors"));
  // The hash covers the record name and then both texts in this order, so reordering or renaming
  // would change it.
  EXPECT_EQ(a.hashCode(), platform::RecordHash("EnvEntry")
                              .addText("DAREZEVA_MIRRORS")
                              .addText("darezeva.mirrors")
                              .result());
  EXPECT_EQ(a.toString(), "EnvEntry(DAREZEVA_MIRRORS,darezeva.mirrors)");

  const EnvValues x(Opt("a"), std::nullopt);
  EXPECT_EQ(x.hashCode(), EnvValues(Opt("a"), std::nullopt).hashCode());
  // The same text moved from variable to property must change the hash: position counts as well as
  // content.
  EXPECT_NE(x.hashCode(), EnvValues(std::nullopt, Opt("a")).hashCode());
  EXPECT_NE(x, EnvValues(Opt(""), std::nullopt));
  EXPECT_NE(x, EnvValues(std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace darezeva::util
