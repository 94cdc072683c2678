/*
 * Holds the text-wrapping coordinate types and the coordinate validation to exact texts, hashes,
 * orderings and error messages. Compile-time assertions keep the types apart before any test runs.
 * The tests then go from the ready-made constants to values built from text, checking equality,
 * hash, order and mapping. The last two feed plain strings to Validation, first through a table
 * that holds the returned result and the throwing form to one message, then through a sweep over
 * lengths and positions.
 */
#include "darezeva/core/coordinates.h"

#include <gtest/gtest.h>

#include <concepts>
#include <string>
#include <vector>

#include "darezeva/core/validation.h"
#include "tests/support/expect_error.h"

namespace darezeva::core {
namespace {

// Distinct coordinate types never compare, even with equal texts.
static_assert(!std::equality_comparable_with<Type, Extension>);
static_assert(!std::equality_comparable_with<Organization, ModuleName>);
// Turning a string into a coordinate takes an explicit construction, as in Type("jar"). With an
// implicit conversion, a bare string could slip in where a Type is wanted.
static_assert(!std::convertible_to<std::string, Type>);

// The first two fields are read from the constant while the table is built, so the loop compares
// plain strings and needs no common base for the different coordinate types.
struct ConstantCase {
  std::string printed;   // toString of the constant
  std::string text;      // its value
  std::string expected;  // the printed form it must have
};

TEST(CoordinateConstants, HoldTheirWellKnownTexts) {
  const std::vector<ConstantCase> cases = {
      {Type::jar().toString(), Type::jar().value(), "Type(jar)"},
      {Type::testJar().toString(), Type::testJar().value(), "Type(test-jar)"},
      {Type::bundle().toString(), Type::bundle().value(), "Type(bundle)"},
      {Type::doc().toString(), Type::doc().value(), "Type(doc)"},
      {Type::source().toString(), Type::source().value(), "Type(src)"},
      {Type::javadoc().toString(), Type::javadoc().value(), "Type(javadoc)"},
      {Type::javaSource().toString(), Type::javaSource().value(), "Type(java-source)"},
      {Type::ivy().toString(), Type::ivy().value(), "Type(ivy)"},
      {Type::pom().toString(), Type::pom().value(), "Type(pom)"},
      {Type::empty().toString(), Type::empty().value(), "Type()"},
      {Type::all().toString(), Type::all().value(), "Type(*)"},
      {Classifier::empty().toString(), Classifier::empty().value(), "Classifier()"},
      {Classifier::tests().toString(), Classifier::tests().value(), "Classifier(tests)"},
      {Classifier::javadoc().toString(), Classifier::javadoc().value(), "Classifier(javadoc)"},
      {Classifier::sources().toString(), Classifier::sources().value(), "Classifier(sources)"},
      {Extension::jar().toString(), Extension::jar().value(), "Extension(jar)"},
      {Extension::pom().toString(), Extension::pom().value(), "Extension(pom)"},
      {Extension::empty().toString(), Extension::empty().value(), "Extension()"},
      {Configuration::empty().toString(), Configuration::empty().value(), "Configuration()"},
      {Configuration::compile().toString(), Configuration::compile().value(),
       "Configuration(compile)"},
      {Configuration::runtime().toString(), Configuration::runtime().value(),
       "Configuration(runtime)"},
      {Configuration::test().toString(), Configuration::test().value(), "Configuration(test)"},
      {Configuration::default_().toString(), Configuration::default_().value(),
       "Configuration(default)"},
      {Configuration::defaultCompile().toString(), Configuration::defaultCompile().value(),
       "Configuration(default(compile))"},
      {Configuration::defaultRuntime().toString(), Configuration::defaultRuntime().value(),
       "Configuration(default(runtime))"},
      {Configuration::provided().toString(), Configuration::provided().value(),
       "Configuration(provided)"},
      {Configuration::import_().toString(), Configuration::import_().value(),
       "Configuration(import)"},
      {Configuration::optional().toString(), Configuration::optional().value(),
       "Configuration(optional)"},
      {Configuration::all().toString(), Configuration::all().value(), "Configuration(*)"},
  };
  // The suffix check also holds for texts with parentheses of their own: "default(compile)" gives
  // the suffix "(default(compile))", which ends "Configuration(default(compile))".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.printed, c.expected);
    // The printed form is the type name around the text.
    EXPECT_TRUE(c.expected.ends_with("(" + c.text + ")"));
  }
  // Constants are made once: every call returns the same object.
  EXPECT_EQ(&Type::jar(), &Type::jar());
}

TEST(CoordinateValues, EqualityHashAndPrintedForm) {
  EXPECT_EQ(Type("jar"), Type::jar());
  EXPECT_NE(Type("Jar"), Type::jar());  // case-sensitive
  // A literal pins the hash itself. The comparison with textHash on the next line would still pass
  // if textHash and hashCode changed together.
  EXPECT_EQ(Configuration("compile").hashCode(), 950491699);
  EXPECT_EQ(Configuration::compile().hashCode(), platform::textHash("compile"));
  // An empty text adds no units, so the hash stays at its starting value of zero.
  EXPECT_EQ(Organization("").hashCode(), 0);
  // Hash over UTF-16 units: "é" is one unit (233), a supplementary character two.
  EXPECT_EQ(ModuleName("\xC3\xA9").hashCode(), 233);
  // Each step multiplies the hash so far by 31 and adds the next unit. The two surrogates give 31
  // * 55357 + 56832 = 1772899; hashing the four UTF-8 bytes or the single code point would give
  // another number.
  EXPECT_EQ(ModuleName("\xF0\x9F\x98\x80").hashCode(), 31 * 0xD83D + 0xDE00);
  EXPECT_EQ(Organization("org.example").toString(), "Organization(org.example)");
  EXPECT_EQ(ModuleName("core").toString(), "ModuleName(core)");
  EXPECT_EQ(Configuration::defaultRuntime().toString(), "Configuration(default(runtime))");
}

TEST(CoordinateValues, NaturalOrderIsTextOrder) {
  // Ascending, checked pairwise: a proper prefix first; U+1F600 (units D83D DE00)
  // sorts before U+FF5E by UTF-16 units, although its UTF-8 bytes sort after.
  const std::vector<Organization> ascending = {Organization(""),
                                               Organization("a"),
                                               Organization("ab"),
                                               Organization("b"),
                                               Organization("\xF0\x9F\x98\x80"),
                                               Organization("\xEF\xBD\x9E")};
  // The full square of pairs is walked, not just neighbours, so each pair is compared in both
  // directions and each value with itself. That catches an order that is not strict or that
  // disagrees with equality.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(ascending[i].toString() + " vs " + ascending[j].toString());
      EXPECT_EQ(ascending[i] < ascending[j], i < j);
      EXPECT_EQ(ascending[i] == ascending[j], i == j);
    }
  }
}

// Emptiness means a text of length zero. A single space counts as content, so nothing may trim the
// text before testing it.
TEST(CoordinateValues, EmptinessAndMap) {
  EXPECT_FALSE(Classifier::empty().nonEmpty());
  EXPECT_TRUE(Classifier(" ").nonEmpty());
  EXPECT_TRUE(Type::empty().isEmpty());
  EXPECT_FALSE(Type(" ").isEmpty());
  EXPECT_TRUE(Configuration("x").nonEmpty());
  const auto upper = [](const std::string& s) {
    std::string out = s;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, which a plain char above 0x7F can be.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  };
  // Mapping yields a coordinate of the same type, here "org" to Organization("ORG"), so the result
  // can be compared directly.
  EXPECT_EQ(Organization("org").map(upper), Organization("ORG"));
  EXPECT_EQ(ModuleName("n").map(upper), ModuleName("N"));
  EXPECT_EQ(Type("jar").map(upper), Type("JAR"));
  EXPECT_EQ(Classifier("c").map(upper), Classifier("C"));
  // A function may map a text to nothing; the result then equals the empty constant.
  EXPECT_EQ(Configuration("compile").map([](const std::string&) { return std::string(); }),
            Configuration::empty());
}

// The error text doubles as the switch between the two outcomes, so a row cannot expect a
// rejection without also giving its full message.
struct ValidationCase {
  std::string value;
  std::string name;
  std::string error;  // empty: accepted
};

// The slash has priority wherever it stands. In "a\b/c" the backslash is at index 1 and the slash
// at index 3, yet the message names '/'. Spaces, control characters and the empty text are
// accepted.
TEST(Validation, RejectsSlashThenBackslash) {
  const std::vector<ValidationCase> cases = {
      {"", "version", ""},
      {"org.example", "organization", ""},
      {" $:;\t\x01", "name", ""},
      {"a/b\\c", "module name", "module name a/b\\c contains invalid '/'"},
      {"a\\b", "organization", "organization a\\b contains invalid '\\'"},
      {"a\\b/c", "name", "name a\\b/c contains invalid '/'"},
      {"x\\y", "rev", "rev x\\y contains invalid '\\'"},
      {"/", "parent groupId", "parent groupId / contains invalid '/'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + " as " + c.name);
    const auto result = Validation::validateCoordinate(c.value, c.name);
    if (c.error.empty()) {
      // The assertion must stop the test here on failure, because the next line dereferences the
      // result. The same holds for error() in the other branch.
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, c.value);
      EXPECT_NO_THROW(Validation::assertValid(c.value, c.name));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
      // The throwing form has to carry the very message that the returning form holds as its
      // error.
      EXPECT_THROW_MESSAGE(Validation::assertValid(c.value, c.name), AssertionError, c.error);
    }
  }
}

TEST(Validation, FindsRejectedCharactersAtEveryPosition) {
  // Lengths and positions across several eight-byte steps and their tails; bytes one
  // above and below each rejected code must pass.
  for (std::size_t len = 1; len <= 19; ++len) {
    // Lengths up to 19 cover texts shorter than one eight-byte step, exact multiples (8 and 16),
    // and two steps with a tail of up to three bytes.
    const std::string clean(len, 'a');
    EXPECT_TRUE(Validation::validateCoordinate(clean, "n").has_value());
    EXPECT_TRUE(Validation::validateCoordinate(std::string(len, '.'), "n").has_value());
    EXPECT_TRUE(Validation::validateCoordinate(std::string(len, '0'), "n").has_value());
    EXPECT_TRUE(Validation::validateCoordinate(std::string(len, '['), "n").has_value());
    EXPECT_TRUE(Validation::validateCoordinate(std::string(len, ']'), "n").has_value());
    // 0xAF is the slash code 0x2F with the top bit set. A search that handles eight bytes at once
    // and loses that bit would wrongly report a slash here.
    EXPECT_TRUE(Validation::validateCoordinate(std::string(len, '\xAF'), "n").has_value());
    for (std::size_t at = 0; at < len; ++at) {
      SCOPED_TRACE(std::to_string(len) + "@" + std::to_string(at));
      // Exactly one byte is replaced, so a miss points at the length and position in the trace.
      for (char bad : {'/', '\\'}) {
        std::string text = clean;
        text[at] = bad;
        const auto r = Validation::validateCoordinate(text, "n");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "n " + text + " contains invalid '" + bad + "'");
      }
      // A backslash early and a slash late still reports the slash.
      std::string both = clean;
      // The backslash is written first on purpose. At position 0 the slash overwrites it and the
      // text holds a slash alone; at later positions both are present. The expected message is the
      // same either way.
      both[0] = '\\';
      both[at] = '/';
      EXPECT_EQ(Validation::validateCoordinate(both, "n").error(),
                "n " + both + " contains invalid '/'");
    }
  }
}

}  // namespace
}  // namespace darezeva::core
