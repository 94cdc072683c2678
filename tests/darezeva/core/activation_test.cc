/*
 * Checks how an activation made of property conditions, an operating system condition and a Java
 * version condition is decided, compared, hashed, printed and read as a record. Os stands on both
 * sides of a match: as the condition inside an activation and as the description of the running
 * system passed to isActive. Small helpers build one side or the other, and the table tests mostly
 * vary one condition while the others stay empty, so a failing row points at a single rule.
 */
#include "darezeva/core/activation.h"

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/concurrency.h"

namespace darezeva::core {
namespace {

using Os = Activation::Os;
using PropertyMap = Activation::PropertyMap;
using version::Version;
using version::VersionInterval;

// Builds the system side of a match through fromProperties, so families are derived and texts
// lower-cased: "Linux" with ":" gives the name "linux" and the family "unix". An arch or version
// that is not given stays unknown in the result.
Os running(const std::string& name, const std::string& separator,
           const std::optional<std::string>& arch = std::nullopt,
           const std::optional<std::string>& osVersion = std::nullopt) {
  PropertyMap props{{"os.name", name}, {"path.separator", separator}};
  if (arch) props["os.arch"] = *arch;
  if (osVersion) props["os.version"] = *osVersion;
  return Os::fromProperties(props);
}

// A condition on one family and nothing else. The text is passed on as written, so upper case or a
// leading "!" reaches the matching code.
Os familyCondition(const std::string& family) {
  return Os(std::nullopt, {family}, std::nullopt, std::nullopt);
}

Activation osOnly(Os os) { return Activation({}, std::move(os), std::nullopt); }

Activation jdkOnly(Activation::Jdk jdk) { return Activation({}, Os::empty(), std::move(jdk)); }

// An activation without conditions is inactive even though no condition fails. This is the
// opposite of an empty Os, whose own isActive holds, so the two must not be decided by the same
// rule.
TEST(Activation, EmptyNeverActivates) {
  const Activation& empty = Activation::empty();
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty, Activation({}, Os(std::nullopt, {}, std::nullopt, std::nullopt), std::nullopt));
  EXPECT_FALSE(empty.isActive({}, Os::empty(), std::nullopt));
  EXPECT_FALSE(empty.isActive({{"debug", ""}}, running("linux", ":", "amd64"), Version("17")));
}

// A condition is a name with an optional value, and a "!" may stand before either. Without a value
// only presence counts, so an empty entry satisfies it. A negated value also holds when the
// property is absent: "!prod" is active without env and for "dev", but not for "prod".
TEST(Activation, PropertyConditions) {
  struct Case {
    std::string name;
    std::vector<Activation::PropertyCondition> conditions;
    PropertyMap properties;
    bool active;
  };
  const std::vector<Case> cases = {
      {"present, any value", {{"debug", std::nullopt}}, {{"debug", "yes"}}, true},
      {"present, empty value", {{"debug", std::nullopt}}, {{"debug", ""}}, true},
      {"absent", {{"debug", std::nullopt}}, {{"other", "x"}}, false},
      {"negated name, absent", {{"!debug", std::nullopt}}, {}, true},
      {"negated name, present", {{"!debug", std::nullopt}}, {{"debug", "x"}}, false},
      // The value of a negated name is not looked at.
      {"negated name with a value, absent", {{"!debug", "true"}}, {{"other", "true"}}, true},
      {"negated name with a value, present", {{"!debug", "true"}}, {{"debug", "false"}}, false},
      {"negated value, absent", {{"env", "!prod"}}, {}, true},
      {"negated value, other value", {{"env", "!prod"}}, {{"env", "dev"}}, true},
      {"negated value, that value", {{"env", "!prod"}}, {{"env", "prod"}}, false},
      {"value, equal", {{"env", "prod"}}, {{"env", "prod"}}, true},
      {"value, other case", {{"env", "prod"}}, {{"env", "Prod"}}, false},
      {"value, absent", {{"env", "prod"}}, {}, false},
      {"empty value, empty entry", {{"env", ""}}, {{"env", ""}}, true},
      {"names are case-sensitive", {{"Env", "prod"}}, {{"env", "prod"}}, false},
      {"all must hold", {{"a", std::nullopt}, {"b", "1"}}, {{"a", "x"}, {"b", "1"}}, true},
      {"one fails", {{"a", std::nullopt}, {"b", "1"}}, {{"a", "x"}, {"b", "2"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Activation activation(c.conditions, Os::empty(), std::nullopt);
    EXPECT_FALSE(activation.isEmpty());
    EXPECT_EQ(activation.isActive(c.properties, Os::empty(), std::nullopt), c.active);
  }
}

// Jdk holds either a list of versions or an interval. A listed version matches itself or a longer
// one that goes on with a dot: "1.8" takes "1.8.0_292", while "1.80", "1.8_292" and "1.8-ea" go on
// with another character and are refused. An interval compares by version order instead, so 17
// lies inside the one starting at 1.8.
TEST(Activation, JdkConditions) {
  struct Case {
    std::string name;
    Activation::Jdk jdk;
    std::optional<std::string> java;
    bool active;
  };
  const std::vector<Version> v18{Version("1.8")};
  const std::vector<Case> cases = {
      {"1.8 matches itself", v18, "1.8", true},
      {"1.8 matches 1.8.0_292", v18, "1.8.0_292", true},
      {"1.8 does not match 1.80", v18, "1.80", false},
      {"1.8 does not match 1.8_292", v18, "1.8_292", false},
      {"1.8 does not match 1.8-ea", v18, "1.8-ea", false},
      {"17 matches 17.0.1", std::vector<Version>{Version("17")}, "17.0.1", true},
      {"17 does not match 1.7", std::vector<Version>{Version("17")}, "1.7", false},
      {"any listed version", std::vector<Version>{Version("1.8"), Version("11")}, "11.0.2", true},
      {"an empty list matches nothing", std::vector<Version>{}, "17", false},
      {"no Java version", v18, std::nullopt, false},
      {"inside an interval", VersionInterval(Version("1.8"), std::nullopt, true, false), "17",
       true},
      {"below an interval", VersionInterval(Version("1.8"), std::nullopt, true, false), "1.7",
       false},
      {"excluded upper bound", VersionInterval(Version("1.8"), Version("11"), true, false), "11",
       false},
      {"interval without a Java version", VersionInterval(std::nullopt, std::nullopt, false, false),
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An absent version stays absent, because an unknown Java version must fail even the interval
    // without bounds.
    const std::optional<Version> java =
        c.java ? std::optional<Version>(Version(*c.java)) : std::nullopt;
    EXPECT_EQ(jdkOnly(c.jdk).isActive({}, Os::empty(), java), c.active);
  }
}

// All three kinds of condition must hold together. The first check meets them all and each later
// one breaks a single condition, so no kind can be skipped without a failure.
TEST(Activation, ConditionsCombine) {
  const Activation activation({{"env", "prod"}}, familyCondition("unix"),
                              std::vector<Version>{Version("17")});
  const Os linux = running("Linux", ":");
  EXPECT_TRUE(activation.isActive({{"env", "prod"}}, linux, Version("17.0.2")));
  EXPECT_FALSE(activation.isActive({{"env", "dev"}}, linux, Version("17.0.2")));
  EXPECT_FALSE(activation.isActive({{"env", "prod"}}, running("Windows 10", ";"), Version("17")));
  EXPECT_FALSE(activation.isActive({{"env", "prod"}}, linux, Version("11")));
  EXPECT_FALSE(activation.isActive({{"env", "prod"}}, linux, std::nullopt));
}

// Families come from the name and the path separator together. ":" often adds unix and ";" dos,
// but some names take no such family: "openvms" stays without unix, "netware" without dos, and
// "mac os" is unix only when the name goes on with "x".
TEST(ActivationOs, FamiliesOfARunningSystem) {
  struct Case {
    std::string name;
    std::string separator;
    std::set<std::string> families;
  };
  const std::vector<Case> cases = {
      {"mac os x", ":", {"mac", "unix"}},
      {"mac os", ":", {"mac"}},
      {"linux", ":", {"unix"}},
      {"linux", ";", {"dos"}},
      {"linux", "", {}},
      {"windows 10", ";", {"windows", "dos"}},
      {"windows 98", ";", {"windows", "dos", "win9x"}},
      {"windows 95", ";", {"windows", "dos", "win9x"}},
      {"windows me", ";", {"windows", "dos", "win9x"}},
      {"windows ce", ";", {"windows", "dos", "win9x"}},
      {"netware", ";", {"netware"}},
      {"openvms", ":", {"openvms"}},
      {"os/2", ";", {"os/2", "dos"}},
      {"os/400", ":", {"os/400", "unix"}},
      {"z/os", ":", {"z/os", "unix"}},
      {"os/390", ":", {"z/os", "unix"}},
      {"nonstop_kernel", ":", {"tandem", "unix"}},
      // "98" alone is no Windows.
      {"solaris 98", ":", {"unix"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.separator);
    EXPECT_EQ(Os::families(c.name, c.separator), c.families);
  }
  // The known set adds dos, tandem, unix, win9x and z/os to the standard one. It is the known set
  // that decides whether a family condition is looked up among the system's families or searched
  // for in its name.
  EXPECT_EQ(Os::standardFamilies(),
            (std::set<std::string>{"windows", "os/2", "netware", "mac", "os/400", "openvms"}));
  EXPECT_EQ(Os::knownFamilies(),
            (std::set<std::string>{"windows", "os/2", "netware", "mac", "os/400", "openvms", "dos",
                                   "tandem", "unix", "win9x", "z/os"}));
}

// Name, arch and version are lower-cased on the way in, so the expected values are in lower case
// although the properties are not. A missing property leaves its field unset.
TEST(ActivationOs, FromProperties) {
  EXPECT_EQ(Os::fromProperties({{"os.name", "Linux"},
                                {"os.arch", "AMD64"},
                                {"os.version", "5.15.0-Generic"},
                                {"path.separator", ":"}}),
            Os("amd64", {"unix"}, "linux", "5.15.0-generic"));
  EXPECT_EQ(Os::fromProperties({{"os.name", "Mac OS X"}, {"path.separator", ":"}}),
            Os(std::nullopt, {"mac", "unix"}, "mac os x", std::nullopt));
  // Families need both the name and the separator.
  EXPECT_EQ(Os::fromProperties({{"os.name", "Windows 10"}}),
            Os(std::nullopt, {}, "windows 10", std::nullopt));
  EXPECT_EQ(Os::fromProperties({{"path.separator", ";"}}), Os::empty());
  EXPECT_EQ(Os::fromProperties({}), Os::empty());
  EXPECT_TRUE(Os::fromProperties({{"user.home", "/home/a"}}).isEmpty());
}

// Calls Os::isActive directly, without an activation around it, which is why an empty condition
// counts as met. A field set in the condition needs a known value on the system side, while an
// unset one asks nothing. The version is compared as a whole, so "5.15" does not accept "5.15.0".
TEST(ActivationOs, Conditions) {
  struct Case {
    std::string name;
    Os condition;
    Os system;
    bool active;
  };
  const Os linux = running("Linux", ":", "X86_64", "5.15");
  const std::vector<Case> cases = {
      {"no condition", Os::empty(), linux, true},
      {"no condition, nothing known", Os::empty(), Os::empty(), true},
      {"known family, upper case", familyCondition("Windows"), running("Windows 10", ";"), true},
      {"known family absent", familyCondition("windows"), linux, false},
      {"known family needs the separator", familyCondition("unix"),
       Os::fromProperties({{"os.name", "Linux"}}), false},
      // A family outside the known ones is looked for in the name.
      {"other family in the name", familyCondition("linux"), running("Linux", ":"), true},
      {"other family, part of the name", familyCondition("nux"), running("Linux", ":"), true},
      {"other family, no name", familyCondition("linux"), Os("x86_64", {}, std::nullopt, "5"),
       false},
      {"a negated family is just a name", familyCondition("!windows"), linux, false},
      {"a negated family in the name", familyCondition("!windows"),
       Os(std::nullopt, {}, "!windows", std::nullopt), true},
      {"arch x86-64 reads as x86_64", Os("x86-64", {}, std::nullopt, std::nullopt), linux, true},
      {"arch X86-64 reads as x86_64", Os("X86-64", {}, std::nullopt, std::nullopt), linux, true},
      {"arch amd64 is not x86_64", Os("amd64", {}, std::nullopt, std::nullopt), linux, false},
      {"arch needs a known arch", Os("x86_64", {}, std::nullopt, std::nullopt),
       running("Linux", ":"), false},
      {"name and version", Os(std::nullopt, {}, "linux", "5.15"), linux, true},
      {"name and version, other case", Os(std::nullopt, {}, "LINUX", "5.15"), linux, true},
      {"longer version", Os(std::nullopt, {}, "linux", "5.15"),
       running("Linux", ":", std::nullopt, "5.15.0"), false},
      {"name without a known name", Os(std::nullopt, {}, "linux", std::nullopt), Os::empty(),
       false},
      {"version without a known version", Os(std::nullopt, {}, std::nullopt, "5.15"),
       running("Linux", ":"), false},
      {"other name", Os(std::nullopt, {}, "linux", std::nullopt), running("Windows 10", ";"),
       false},
      {"everything", Os("x86_64", {"unix"}, "linux", "5.15"), linux, true},
      {"everything but the arch", Os("aarch64", {"unix"}, "linux", "5.15"), linux, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.condition.isActive(c.system), c.active);
  }
  // Through an activation: an empty os holds, a non-empty one never holds on an unknown
  // system.
  EXPECT_FALSE(osOnly(familyCondition("unix")).isActive({}, Os::empty(), std::nullopt));
  EXPECT_FALSE(
      osOnly(Os("x86_64", {}, std::nullopt, std::nullopt)).isActive({}, Os::empty(), std::nullopt));
  EXPECT_TRUE(osOnly(familyCondition("unix")).isActive({}, linux, std::nullopt));
}

// Normalising lower-cases each field. Arch takes a second step in which "x86-64" becomes "x86_64",
// so "X86-64" goes through both.
TEST(ActivationOs, ArchMatchAndNormalisedForms) {
  const Os os("X86-64", {"Windows", "UNIX"}, "Linux", "5.15-RC");
  EXPECT_EQ(os.archNormalized(), "x86_64");
  EXPECT_EQ(os.familiesNormalized(), (std::set<std::string>{"windows", "unix"}));
  EXPECT_EQ(os.nameNormalized(), "linux");
  EXPECT_EQ(os.versionNormalized(), "5.15-rc");
  // Only the whole text is rewritten.
  EXPECT_EQ(Os("x86-64-v2", {}, std::nullopt, std::nullopt).archNormalized(), "x86-64-v2");
  EXPECT_EQ(Os::empty().archNormalized(), std::nullopt);
  // Lower-casing is not limited to ASCII, and uses no language's special rules.
  EXPECT_EQ(Os(std::nullopt, {}, "\u00c9TOILE OS", std::nullopt).nameNormalized(),
            "\u00e9toile os");
  EXPECT_EQ(Os(std::nullopt, {}, "TITAN", std::nullopt).nameNormalized(), "titan");

  // Without an arch condition archMatch accepts even an unknown arch. With one, only the
  // condition's side is normalised: the argument "x86-64" is refused although the condition was
  // written that way, so callers must pass the system's arch as "x86_64".
  EXPECT_TRUE(Os::empty().archMatch(std::nullopt));
  EXPECT_TRUE(Os::empty().archMatch("amd64"));
  EXPECT_TRUE(os.archMatch("x86_64"));
  EXPECT_FALSE(os.archMatch("x86-64"));
  EXPECT_FALSE(os.archMatch(std::nullopt));
}

// Identity, not equality, is checked: the accessor returns a reference, and equal addresses show
// that the callers got the same stored object. An accessor that recomputed the text for each call
// would return equal strings at different addresses.
TEST(ActivationOs, NormalisedFormsAreComputedOnceAndShared) {
  const Os os("AMD64", {"UNIX"}, "LINUX", "5");
  // One slot for each of the eight calls. A call writes only the slot of its own index, so the
  // vector needs no lock, but it must not be resized while they run.
  std::vector<const std::optional<std::string>*> seen(8);
  test_support::runConcurrently(static_cast<int>(seen.size()), [&](int i) {
    seen[static_cast<std::size_t>(i)] = &os.archNormalized();
    (void)os.familiesNormalized();
    (void)os.nameNormalized();
  });
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  const Os copy = os;  // NOLINT(performance-unnecessary-copy-initialization)
  // The copy hands out the same address as the original, so copying shares the computed form
  // rather than computing it again.
  EXPECT_EQ(&copy.archNormalized(), seen[0]);
  EXPECT_EQ(*seen[0], "amd64");
}

// Separately built activations with equal fields must be equal and hash alike. Comparison uses the
// fields as given, not their normalised forms, so "AMD64" and "amd64" differ here.
TEST(Activation, EqualityAndHashAreStructural) {
  const Activation base({{"env", "prod"}}, Os("amd64", {"unix"}, "linux", "5"),
                        std::vector<Version>{Version("17")});
  const Activation same({{"env", "prod"}}, Os("amd64", {"unix"}, "linux", "5"),
                        std::vector<Version>{Version("17")});
  EXPECT_EQ(base, same);
  EXPECT_EQ(base.hashCode(), same.hashCode());
  // Each entry changes one part of base and takes the rest from it, so a field left out of
  // equality or of the hash shows up under its own name.
  const std::vector<std::pair<std::string, Activation>> others = {
      {"property value", Activation({{"env", "dev"}}, base.os(), base.jdk())},
      {"property without value", Activation({{"env", std::nullopt}}, base.os(), base.jdk())},
      {"no property", Activation({}, base.os(), base.jdk())},
      // The normalised forms are equal, the fields are not.
      {"arch case", Activation(base.properties(), Os("AMD64", {"unix"}, "linux", "5"), base.jdk())},
      {"families", Activation(base.properties(), Os("amd64", {}, "linux", "5"), base.jdk())},
      {"name", Activation(base.properties(), Os("amd64", {"unix"}, std::nullopt, "5"), base.jdk())},
      {"version", Activation(base.properties(), Os("amd64", {"unix"}, "linux", "6"), base.jdk())},
      {"jdk list", Activation(base.properties(), base.os(), std::vector<Version>{Version("17.0")})},
      {"jdk interval", Activation(base.properties(), base.os(),
                                  VersionInterval(Version("17"), std::nullopt, true, false))},
      {"no jdk", Activation(base.properties(), base.os(), std::nullopt)},
  };
  for (const auto& [name, other] : others) {
    SCOPED_TRACE(name);
    EXPECT_NE(base, other);
    // Equal hashes for unequal values would be legal, but for these values they must differ, so
    // that a field missing from the hash is noticed.
    EXPECT_NE(base.hashCode(), other.hashCode());
  }
  EXPECT_NE(Activation({}, Os::empty(), std::vector<Version>{}),
            Activation({}, Os::empty(), VersionInterval(std::nullopt, std::nullopt, false, false)));
}

// The expected texts are exact, down to spaces and brackets. An optional prints as Some(...) or
// None, and Jdk prints its list as Right and its interval as Left. Families sit in a sorted set,
// so {"unix", "mac"} prints as Set(mac, unix).
TEST(Activation, PrintedForms) {
  struct Case {
    std::string printed;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Os::empty().toString(), "Os(None, Set(), None, None)"},
      {Os("amd64", {"unix", "mac"}, "mac os x", "14.1").toString(),
       "Os(Some(amd64), Set(mac, unix), Some(mac os x), Some(14.1))"},
      {Activation::empty().toString(), "Activation(List(), Os(None, Set(), None, None), None)"},
      {Activation({{"debug", std::nullopt}, {"env", "!prod"}}, Os::empty(),
                  std::vector<Version>{Version("1.8"), Version("11")})
           .toString(),
       "Activation(List((debug,None), (env,Some(!prod))), Os(None, Set(), None, None), "
       "Some(Right(List(Version(1.8), Version(11)))))"},
      {jdkOnly(VersionInterval(Version("1.8"), std::nullopt, true, false)).toString(),
       "Activation(List(), Os(None, Set(), None, None), "
       "Some(Left(VersionInterval(Some(Version(1.8)), "
       "None, true, false))))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.printed, c.expected);
  }
}

// A record gives its fields by index in constructor order. The elements come back as std::any, and
// any_cast accepts only the exact stored type, so changing a field's type makes these casts throw
// std::bad_any_cast.
TEST(Activation, RecordView) {
  const Os os("amd64", {"unix"}, "linux", "5");
  const Activation a({{"debug", std::nullopt}}, os, std::nullopt);
  EXPECT_EQ(Activation::productPrefix(), "Activation");
  ASSERT_EQ(Activation::productArity(), 3);
  EXPECT_EQ(std::any_cast<std::vector<Activation::PropertyCondition>>(a.productElement(0)),
            a.properties());
  EXPECT_EQ(std::any_cast<Os>(a.productElement(1)), os);
  // The element holds the optional itself, so the cast succeeds even when there is no Jdk.
  EXPECT_EQ(std::any_cast<std::optional<Activation::Jdk>>(a.productElement(2)), std::nullopt);
  EXPECT_THROW((void)a.productElement(3), std::out_of_range);
  EXPECT_EQ(Os::productPrefix(), "Os");
  ASSERT_EQ(Os::productArity(), 4);
  EXPECT_EQ(std::any_cast<std::set<std::string>>(os.productElement(1)), os.families());
  EXPECT_EQ(std::any_cast<std::optional<std::string>>(os.productElement(3)), "5");
  EXPECT_THROW((void)os.productElement(4), std::out_of_range);
}

}  // namespace
}  // namespace darezeva::core
