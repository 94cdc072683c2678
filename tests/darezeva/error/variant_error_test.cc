/*
 * Checks the texts, kinds and equality of VariantError values, and that such an error can be
 * caught through DependencyError. A table builds errors through the three factories and compares
 * whole messages, so the layout of the attribute blocks, their order and their line ends are all
 * pinned. The other tests cover sorting under a repeated attribute name, kind() and toString(),
 * and throwing. The tests share no state, and each can run alone.
 */
#include "darezeva/error/variant_error.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

namespace darezeva::error {
namespace {

using Variants = VariantError::Variants;

struct MessageCase {
  std::string label;
  VariantError error;
  std::string message;
};

TEST(VariantError, MessagesTable) {
  const version::Version v("1.2");
  // The attributes stand out of order. A plain character sort would put $a and $relocated first,
  // since '$' (0x24) is below 'o' (0x6F), but the expected text has them last.
  const Variants two = {
      {"runtimeElements",
       {{"org.gradle.usage", "java-runtime"},
        {"$relocated", "true"},
        {"org.gradle.category", "library"},
        {"$a", "z"}}},
      {"apiElements", {}},
  };
  // With no variants the message ends in a newline after "among:", while a listed block ends in
  // "}" with no newline after it. A variant without attributes still prints both braces, on two
  // lines.
  const std::vector<MessageCase> cases = {
      {"no variant, none listed",
       VariantError::NoVariantFound("org:name", v, "{ org.gradle.category=library }", {}),
       "No variant found in org:name:1.2 for { org.gradle.category=library } among:\n"},
      {"no variant, blocks in the order given, attributes sorted, $ names last",
       VariantError::NoVariantFound("org:name;k=v", v, "{  }", two),
       "No variant found in org:name;k=v:1.2 for {  } among:\n"
       "runtimeElements: {\n"
       "  org.gradle.category: library\n"
       "  org.gradle.usage: java-runtime\n"
       "  $a: z\n"
       "  $relocated: true\n"
       "}\n"
       "apiElements: {\n"
       "}"},
      {"too many",
       VariantError::FoundTooManyVariants("org:name", v, "{ a=b }",
                                          {{"x", {{"a", "b"}}}, {"y", {{"a", "b"}}}}),
       "Found too many variants in org:name:1.2 for { a=b }:\n"
       "x: {\n  a: b\n}\n"
       "y: {\n  a: b\n}"},
      {"equivalent variants",
       VariantError::CannotFindEquivalentVariants(
           "org:name", version::VersionConstraint::Lazy("[1.0,2.0)"), "compile"),
       "Cannot find equivalent variants for configuration compile of org:name:[1.0,2.0)"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.label);
    // c.message is a std::string, so this compares contents and not addresses.
    EXPECT_EQ(c.error.what(), c.message);
    EXPECT_EQ(c.error.message(), c.message);
  }
}

TEST(VariantError, AttributesWithOneNameSortByValueAsUtf16Texts) {
  // U+1F600 sorts after U+FF21 by code point but before it by UTF-16 units (its first unit
  // is the surrogate 0xD83D).
  const VariantError error = VariantError::FoundTooManyVariants(
      "o:n", version::Version("1"), "{  }",
      {{"v", {{"k", "\xF0\x9F\x98\x80"}, {"k", "\xEF\xBC\xA1"}, {"k", "b"}, {"j", "z"}}}});
  // The name decides first, so j: z leads although it was given last. Among the k entries the
  // values decide: b (0x62), then the unit 0xD83D, then 0xFF21. Sorting the UTF-8 bytes would swap
  // the last two, as 0xF0 is above 0xEF.
  EXPECT_EQ(std::string(error.what()),
            "Found too many variants in o:n:1 for {  }:\n"
            "v: {\n  j: z\n  k: b\n  k: \xF0\x9F\x98\x80\n  k: \xEF\xBC\xA1\n}");
}

TEST(VariantError, KeepsItsCaseWhenHeldAsVariantError) {
  const VariantError none = VariantError::NoVariantFound("o:n", version::Version("1"), "{  }", {});
  const VariantError many =
      VariantError::FoundTooManyVariants("o:n", version::Version("1"), "{  }", {});
  const VariantError equivalent = VariantError::CannotFindEquivalentVariants(
      "o:n", version::VersionConstraint::Lazy("1"), "runtime");
  EXPECT_EQ(none.kind(), VariantError::Kind::kNoVariantFound);
  EXPECT_EQ(many.kind(), VariantError::Kind::kFoundTooManyVariants);
  EXPECT_EQ(equivalent.kind(), VariantError::Kind::kCannotFindEquivalentVariants);
  EXPECT_EQ(none.toString(),
            "darezeva.error.VariantError.NoVariantFound: No variant found in o:n:1 for {  } "
            "among:\n");
  EXPECT_EQ(equivalent.toString(),
            "darezeva.error.VariantError.CannotFindEquivalentVariants: Cannot find equivalent "
            "variants for configuration runtime of o:n:1");
  EXPECT_EQ(none, VariantError::NoVariantFound("o:n", version::Version("1"), "{  }", {}));
  // Both errors were built from the same arguments, so the factory used is all that tells them
  // apart.
  EXPECT_FALSE(none == many);
}

TEST(VariantError, IsRaisedAndCaughtAsADependencyError) {
  try {
    throw VariantError::CannotFindEquivalentVariants("o:n", version::VersionConstraint::Lazy("2"),
                                                     "compile");
  } catch (const DependencyError& e) {
    // Catching by reference keeps the thrown object whole, so typeName() still names the exact
    // case.
    EXPECT_EQ(e.typeName(), "darezeva.error.VariantError.CannotFindEquivalentVariants");
    EXPECT_STREQ(e.what(), "Cannot find equivalent variants for configuration compile of o:n:2");
    return;
  }
  FAIL() << "nothing caught";
}

}  // namespace
}  // namespace darezeva::error
