/*
 * Checks the module identity: an organisation, a name and attributes, validated and interned by
 * one factory. Equal coordinates share an instance while somebody holds it, and the table entry
 * goes away with the last holder. Copies and trimming pass through the same factory, so they are
 * validated and interned as well. Tests of the table read its global count before and after a
 * step, because other modules may be alive in the same process.
 */
#include "darezeva/core/module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <unordered_set>
#include <vector>

#include "darezeva/core/validation.h"
#include "platform/hashing.h"
#include "tests/support/concurrency.h"
#include "tests/support/expect_error.h"

namespace darezeva::core {
namespace {

// Builds through the interning factory; leaving out the attributes means none. A result nobody
// keeps is released at the end of the statement.
Module mod(const std::string& org, const std::string& name, const ModuleAttributes& attrs = {}) {
  return Module::apply(Organization(org), ModuleName(name), attrs);
}

// Identity and equality go together for modules alive at the same time, and a difference in any of
// the three parts gives another module.
TEST(Module, FactoryInternsEqualModules) {
  const Module a = mod("org.example", "core");
  const Module b = mod("org.example", "core");
  EXPECT_TRUE(a.isSameInstance(b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_FALSE(a.isSameInstance(mod("org.example", "core2")));
  EXPECT_NE(a, mod("org.example", "core2"));
  EXPECT_NE(a, mod("org.example2", "core"));
  EXPECT_NE(a, mod("org.example", "core", {{"k", "v"}}));
  // Usable as a key of the resolver's hash tables.
  const std::unordered_set<Module> keys = {a, b, mod("org.example", "core2")};
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys.contains(mod("org.example", "core2")));
}

TEST(Module, HashIsTheTupleRecipe) {
  // No attributes still count in the hash, as the hash of an empty map.
  const std::int32_t emptyMap =
      platform::murmur3::UnorderedHash().result(platform::murmur3::kMapSeed);
  EXPECT_EQ(mod("org.example", "core").hashCode(),
            platform::murmur3::productHash(0xF484B62Du, {platform::textHash("org.example"),
                                                         platform::textHash("core"), emptyMap}));
  // The attributes are added here as a then b but given to the module as b then a. The map hash
  // does not depend on order, so both agree.
  const std::int32_t attrHash =
      platform::murmur3::UnorderedHash()
          .add(platform::murmur3::pairHash(platform::textHash("a"), platform::textHash("1")))
          .add(platform::murmur3::pairHash(platform::textHash("b"), platform::textHash("2")))
          .result(platform::murmur3::kMapSeed);
  EXPECT_EQ(mod("o", "n", {{"b", "2"}, {"a", "1"}}).hashCode(),
            platform::murmur3::productHash(
                0xF484B62Du, {platform::textHash("o"), platform::textHash("n"), attrHash}));
}

// The same module is printed three ways: in full, without the organisation, and as attributes
// alone.
struct PrintCase {
  Module module;
  std::string repr;
  std::string nameWithAttributes;
  std::string attributesStr;
};

// Attributes follow the name after a semicolon and are sorted by key. Without attributes the
// semicolon is left out too.
TEST(Module, PrintedForms) {
  // Filled with b before a, so the expected a=1;b=2 shows that printing sorts and does not follow
  // insertion.
  ModuleAttributes reversed;
  reversed.emplace("b", "2");
  reversed.emplace("a", "1");
  const std::vector<PrintCase> cases = {
      {mod("org.example", "core"), "org.example:core", "core", ""},
      {mod("org.example", "core", reversed), "org.example:core;a=1;b=2", "core;a=1;b=2", "a=1;b=2"},
      {mod("", ""), ":", "", ""},
      {mod("o", "n", {{"scalaVersion", "2.13"}}), "o:n;scalaVersion=2.13", "n;scalaVersion=2.13",
       "scalaVersion=2.13"},
      // Keys sort by UTF-16 units: U+1F600 before U+FF5E.
      {mod("o", "n", {{"\xEF\xBD\x9E", "x"}, {"\xF0\x9F\x98\x80", "y"}}),
       "o:n;\xF0\x9F\x98\x80=y;\xEF\xBD\x9E=x", "n;\xF0\x9F\x98\x80=y;\xEF\xBD\x9E=x",
       "\xF0\x9F\x98\x80=y;\xEF\xBD\x9E=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repr);
    EXPECT_EQ(c.module.repr(), c.repr);
    EXPECT_EQ(c.module.toString(), c.repr);
    EXPECT_EQ(c.module.nameWithAttributes(), c.nameWithAttributes);
    EXPECT_EQ(c.module.attributesStr(), c.attributesStr);
  }
  // Insertion order of the attributes does not matter.
  EXPECT_TRUE(mod("o", "n", {{"a", "1"}, {"b", "2"}}).isSameInstance(mod("o", "n", reversed)));
}

struct InvalidCase {
  std::string org;
  std::string name;
  std::string message;
};

// The message names the part, its text and the character found. Both slash kinds are rejected, and
// a rejected module must leave no entry in the interning table.
TEST(Module, InvalidCoordinatesAreRejectedAndNothingIsInterned) {
  // With several faults one is reported: the organisation is checked before the name, and the
  // forward slash wins over a backslash that comes earlier in the text, as in the last case.
  const std::vector<InvalidCase> cases = {
      {"org.example", "a/b", "module name a/b contains invalid '/'"},
      {"org\\x", "core", "organization org\\x contains invalid '\\'"},
      {"o/x", "a\\b", "organization o/x contains invalid '/'"},  // organization first
      {"ok", "a\\b/c", "module name a\\b/c contains invalid '/'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Read again for each case, since the table is shared and its count is meaningful only as a
    // difference.
    const std::size_t before = Module::internedCount();
    EXPECT_THROW_MESSAGE((void)mod(c.org, c.name), AssertionError, c.message);
    EXPECT_EQ(Module::internedCount(), before);
  }
  const Module valid = mod("org.example", "core");
  // The copy methods validate too, so a valid module cannot be turned into an invalid one.
  EXPECT_THROW((void)valid.withName(ModuleName("x/y")), AssertionError);
  EXPECT_THROW((void)valid.withOrganization(Organization("x\\y")), AssertionError);
}

// A copy that changes nothing returns the original instance, and one that matches another live
// module returns that module.
TEST(Module, CopiesAreInterned) {
  const Module m = mod("org.example", "core", {{"k", "v"}});
  EXPECT_TRUE(m.withName(ModuleName("core")).isSameInstance(m));
  EXPECT_TRUE(m.withOrganization(Organization("org.example")).isSameInstance(m));
  EXPECT_TRUE(m.withAttributes({{"k", "v"}}).isSameInstance(m));
  // The attributes are carried over when only the name changes.
  EXPECT_EQ(m.withName(ModuleName("other")).repr(), "org.example:other;k=v");
  EXPECT_EQ(m.withAttributes({}).repr(), "org.example:core");
  EXPECT_TRUE(m.copy(Organization("a"), ModuleName("b"), {}).isSameInstance(mod("a", "b")));
}

// Characters up to U+0020 are removed from both ends of the organisation and the name; the
// attributes are left alone.
TEST(Module, TrimRemovesBlanksAndControlCharactersAtBothEnds) {
  const Module trimmed = mod(" org.example ", "core\t").trim();
  EXPECT_TRUE(trimmed.isSameInstance(mod("org.example", "core")));
  EXPECT_EQ(trimmed.repr(), "org.example:core");
  const Module clean = mod("org.example", "core");
  // A module without anything to trim comes back as the same instance.
  EXPECT_TRUE(clean.trim().isSameInstance(clean));
  // Inner blanks stay; U+00A0 is above U+0020 and stays too.
  EXPECT_EQ(mod("\x01 a b\n", "\xC2\xA0n").trim().repr(), "a b:\xC2\xA0n");
  EXPECT_EQ(mod("o", "n", {{" k ", " v "}}).trim().attributes().begin()->first, " k ");
  // Parts made only of such characters become empty, and the result is still a valid module.
  EXPECT_EQ(mod("  ", "\r\n").trim().repr(), ":");
}

// The organisation, the name, attribute keys and attribute values are all searched, and a lone
// dollar sign is enough.
TEST(Module, HasPropertiesLooksForADollarAnywhere) {
  struct Case {
    Module module;
    bool expected;
  };
  const std::vector<Case> cases = {
      {mod("${groupId}", "core"), true},
      {mod("org", "a$b"), true},
      {mod("org", "core", {{"k", "${v}"}}), true},
      {mod("org", "core", {{"$k", "v"}}), true},
      {mod("org.example", "core", {{"k", "v"}}), false},
      {mod("", ""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module.repr());
    EXPECT_EQ(c.module.hasProperties(), c.expected);
    EXPECT_EQ(c.module.hasProperties(), c.expected);  // kept
  }
}

// The table must not keep modules alive by itself, or a long run would pile up entries that nobody
// uses.
TEST(ModuleInterning, ReleasedModulesAreCollectedAndReinterned) {
  const std::size_t before = Module::internedCount();
  std::int32_t hash = 0;
  {
    // The inner block ends the life of the only holder, after which the count has to be back at
    // its starting value.
    const Module m = mod("collect.me", "once");
    hash = m.hashCode();
    EXPECT_EQ(Module::internedCount(), before + 1);
  }
  EXPECT_EQ(Module::internedCount(), before);
  // Requesting the same coordinates again builds a fresh entry whose hash and text match those of
  // the released one.
  const Module again = mod("collect.me", "once");
  EXPECT_EQ(again.hashCode(), hash);
  EXPECT_EQ(again.repr(), "collect.me:once");
  EXPECT_EQ(Module::internedCount(), before + 1);
}

// Threads request a module that is held throughout and also build and drop others, so lookups run
// alongside insertions and removals in the table.
TEST(ModuleInterning, ManyThreadsGetOneInstanceWhileOneIsHeld) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  const Module held = mod("org.concurrent", "held");
  // Sized before the threads start, and each thread appends only to its own vector, so no lock is
  // needed.
  std::vector<std::vector<Module>> results(kThreads);
  test_support::runConcurrently(kThreads, [&](int t) {
    for (int i = 0; i < kPerThread; ++i) {
      results[t].push_back(mod("org.concurrent", "held"));
      // Unheld modules built and dropped by every thread at once.
      (void)mod("org.concurrent", "transient" + std::to_string(i % 7));
    }
  });
  for (const auto& perThread : results) {
    for (const Module& m : perThread) ASSERT_TRUE(m.isSameInstance(held));
  }
  // These are all references to the held instance, so dropping them leaves its entry in place
  // because held still keeps it.
  results.clear();
  // Only the held module of this test remains among the test's names.
  const std::size_t withHeld = Module::internedCount();
  {
    // The threads used this name earlier, yet it adds one to the count, which shows that its old
    // entry was removed.
    const Module extra = mod("org.concurrent", "transient0");
    EXPECT_EQ(Module::internedCount(), withHeld + 1);
  }
  EXPECT_EQ(Module::internedCount(), withHeld);
}

// Nothing reads the value before the threads start, so their reads can meet at the first
// computation.
TEST(ModuleInterning, ConcurrentFirstReadsOfDerivedValuesAgree) {
  const Module m = mod("org.${x}", "lazy");
  std::atomic<int> trues{0};
  test_support::runConcurrently(8, [&](int) {
    if (m.hasProperties()) trues.fetch_add(1);
  });
  // The organisation contains a dollar sign, so each of the eight threads must see true; a lower
  // count would mean that one read an unfinished value.
  EXPECT_EQ(trues.load(), 8);
}

}  // namespace
}  // namespace darezeva::core
