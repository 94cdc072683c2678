/*
 * Decodes Gradle module metadata from JSON strings and checks the resulting fields or the exact
 * reason for a failure. Small helpers wrap a fragment in the smallest valid document around it, so
 * each case shows only the part it is about. The tests cover required fields, the different
 * readings of null, repeated keys, and bounds on numbers and map sizes.
 */
#include <gtest/gtest.h>

#include <string>

#include "darezeva/maven/gradle_module.h"
#include "darezeva/util/json_tokenizer.h"

namespace darezeva::maven {
namespace {

using util::JsonReadError;

// This is a bare member without surrounding braces, so callers must add those and any comma
// themselves.
const std::string kComponent =
    R"("component": {"group": "org.acme", "module": "lib", "version": "1.2"})";

// A document around one variant object.
std::string withVariant(const std::string& variant) {
  return R"({"formatVersion": "1.1", )" + kComponent + R"(, "variants": [)" + variant + "]}";
}

// Builds on withVariant: the fragment becomes the only dependency of a variant named "api".
std::string withDependency(const std::string& dependency) {
  return withVariant(R"({"name": "api", "dependencies": [)" + dependency + "]}");
}

// Returns the reader's reason, or a marker when decoding succeeds. The marker matches no expected
// reason, so a document that is wrongly accepted fails the comparison. Other exception types are
// not caught and end the test.
std::string reasonOf(const std::string& document) {
  try {
    (void)GradleModule::decode(document);
  } catch (const JsonReadError& e) {
    return std::string(e.reason());
  }
  return "<decoded>";
}

// All names are distinct: 2 entries give {"a0": 1, "a1": 1}. The count is therefore the number of
// keys as well as of members.
std::string attributesWith(int entries) {
  std::string object = "{";
  for (int i = 0; i < entries; ++i) object += (i ? ", \"a" : "\"a") + std::to_string(i) + "\": 1";
  return object + "}";
}

TEST(GradleModuleDecoder, Failures) {
  struct Case {
    std::string document;
    std::string reason;
  };
  // Null is not accepted everywhere: the component and the elements of variants must be objects. A
  // repeated field such as name is an error, while a repeated attribute is not. The attribute
  // number 2147483648 is one above the largest 32-bit integer. A version value that is no string
  // is read as a list, so the number 1 is reported as lacking '['.
  const Case cases[] = {
      {"{}", "missing required field \"formatVersion\""},
      {R"({"formatVersion": "1.1"})", "missing required field \"component\""},
      {R"({"formatVersion": 1.1, )" + kComponent + "}", "expected a string"},
      {R"({"formatVersion": "1.1", "component": {"group": "g", "version": "1"}})",
       "missing required field \"module\""},
      {"null", "expected '{'"},
      {R"({"formatVersion": "1.1", "component": null})", "expected '{'"},
      {R"({"formatVersion": "1.1", )" + kComponent + R"(, "variants": [null]})", "expected '{'"},
      {R"({"formatVersion": "1.1", )" + kComponent + R"(, "variants": {}})",
       "expected '[' or null"},
      {R"({"formatVersion": "1.1", )" + kComponent + "} x", "expected end of input"},
      {R"({"formatVersion": "1.1" )" + kComponent + "}", "expected '}' or ','"},
      {withVariant(R"({"name": "a"} {"name": "b"})"), "expected ']' or ','"},
      {withVariant(R"({"name": "a", "name": "b"})"), "duplicated field \"name\""},
      {withVariant(R"({"attributes": {}})"), "missing required field \"name\""},
      {withVariant(R"({"name": "a", "attributes": {"x": true}})"), "expected a 32-bit integer"},
      {withVariant(R"({"name": "a", "attributes": {"x": null}})"), "expected a 32-bit integer"},
      {withVariant(R"({"name": "a", "attributes": {"x": 1.5}})"), "expected a 32-bit integer"},
      {withVariant(R"({"name": "a", "attributes": {"x": 2147483648}})"),
       "expected a 32-bit integer"},
      {withVariant(R"({"name": "a", "attributes": )" + attributesWith(1025) + "}"),
       "too many map inserts"},
      {withVariant(R"({"name": "a", "attributes": {"x": 1 "y": 2}})"), "expected '}' or ','"},
      {withVariant(R"({"name": "a", "attributes": []})"), "expected '{'"},
      {withVariant(R"({"name": "a", "available-at": {"url": "../x"}})"),
       "missing required field \"group\""},
      {withVariant(R"({"name": "a", "available-at": nope})"), "expected value or null"},
      {withVariant(R"({"name": "a", "files": [{"name": "a.jar", "url": "a.jar", "size": "1"}]})"),
       "expected a 64-bit integer"},
      {withVariant(R"({"name": "a", "files": [{"name": "a.jar"}]})"),
       "missing required field \"url\""},
      {withVariant(R"({"name": "a", "capabilities": [{"group": "g", "name": "n"}]})"),
       "missing required field \"version\""},
      {withDependency(R"({"group": "g"})"), "missing required field \"module\""},
      {withDependency(R"({"group": "g", "module": "m", "version": {"reject": [1]}})"),
       "expected a string"},
      {withDependency(R"({"group": "g", "module": "m", "version": {"reject": ["1" "2"]}})"),
       "expected ']' or ','"},
      {withDependency(R"({"group": "g", "module": "m", "version": {"requires": 1}})"),
       "expected '[' or null"},
      {withDependency(R"({"group": "g", "module": "m", "endorseStrictVersions": "yes"})"),
       "expected true or false"},
  };
  for (const Case& c : cases) {
    // The trace is cut to 200 characters because the document with 1025 attributes is very long.
    SCOPED_TRACE(c.document.substr(0, 200));
    EXPECT_EQ(reasonOf(c.document), c.reason);
  }
}

TEST(GradleModuleDecoder, MinimalDocuments) {
  // The format version only has to be a string; its content is kept as it stands and not checked.
  const std::string plain = R"({"formatVersion": "0.0-anything", )" + kComponent + "}";
  const GradleModule module = GradleModule::decode(plain);
  EXPECT_EQ(module.formatVersion, "0.0-anything");
  EXPECT_EQ(module.component,
            (GradleModule::Component{"org.acme", "lib", "1.2", GradleModule::Attributes{}}));
  EXPECT_TRUE(module.variants.empty());
  // A null variants field gives the same module as leaving the field out.
  EXPECT_EQ(GradleModule::decode(R"({"formatVersion": "0.0-anything", )" + kComponent +
                                 R"(, "variants": null})"),
            module);
  // Unknown keys are skipped whatever they hold, at every level.
  EXPECT_EQ(GradleModule::decode(
                R"( {"extra": {"deep": [1, {"x": null}]}, "formatVersion": "0.0-anything",
                "component": {"url": "../../x", "group": "org.acme", "module": "lib",
                "version": "1.2", "other": [true]}, "createdBy": {}} )"),
            module);
}

TEST(GradleModuleDecoder, VariantFields) {
  // The attribute x appears twice, first as a number and then as text, to show that the later
  // value replaces the earlier one even when the kinds differ.
  const GradleModule module = GradleModule::decode(withVariant(R"({
      "name": "runtimeElements",
      "attributes": {"org.gradle.jvm.version": 8, "x": -1, "org.gradle.usage": "java-runtime",
                     "x": "later"},
      "dependencies": [{"group": "g", "module": "m",
                        "version": {"requires": "1.0", "reject": ["1.1"], "prefers": null},
                        "endorseStrictVersions": true, "excludes": [{"group": "*"}]}],
      "dependencyConstraints": [{"group": "c", "module": "d", "endorseStrictVersions": null}],
      "files": [{"name": "lib-1.2.jar", "url": "lib-1.2.jar", "size": 9000000000,
                 "sha1": "abc", "md5": null}],
      "available-at": null,
      "capabilities": [{"group": "org.acme", "name": "lib", "version": "1.2"}]})"));
  ASSERT_EQ(module.variants.size(), 1U);
  const GradleModule::Variant& v = module.variants[0];
  EXPECT_EQ(v.name, "runtimeElements");
  // The map holds text only, so the number 8 becomes "8".
  EXPECT_EQ(
      v.attributesMap(),
      (std::map<std::string, std::string>{
          {"org.gradle.jvm.version", "8"}, {"org.gradle.usage", "java-runtime"}, {"x", "later"}}));
  ASSERT_EQ(v.dependencies.size(), 1U);
  const GradleModule::ModuleDependency& d = v.dependencies[0];
  // All three version keys are kept in the raw object, including prefers, whose value is null.
  EXPECT_EQ(d.versionObject.size(), 3U);
  EXPECT_EQ(d.versionObject.at("reject").value,
            (std::variant<std::string, std::vector<std::string>>{std::vector<std::string>{"1.1"}}));
  // Null is stored as an empty list, the same alternative that reject uses, and not as an empty
  // string.
  EXPECT_EQ(d.versionObject.at("prefers").value,
            (std::variant<std::string, std::vector<std::string>>{std::vector<std::string>{}}));
  // Only entries holding a single string pass into version(), so the lists of reject and prefers
  // are left out.
  EXPECT_EQ(d.version(), (tsl::ordered_map<std::string, std::string>{{"requires", "1.0"}}));
  EXPECT_EQ(d.endorseStrictVersions, std::optional<bool>(true));
  ASSERT_EQ(v.dependencyConstraints.size(), 1U);
  // An explicit null reads as unset, which stays distinct from false.
  EXPECT_EQ(v.dependencyConstraints[0].endorseStrictVersions, std::nullopt);
  // The constraint has no version member at all, and that gives an empty map instead of an error.
  EXPECT_TRUE(v.dependencyConstraints[0].version().empty());
  // The size 9000000000 does not fit in 32 bits, so file sizes need the wider type that attributes
  // do not have. Checksums that are absent and one given as null, like md5, both end up unset.
  EXPECT_EQ(v.files, (std::vector<GradleModule::ModuleFile>{{"lib-1.2.jar", "lib-1.2.jar",
                                                             9000000000, std::nullopt, std::nullopt,
                                                             "abc", std::nullopt}}));
  EXPECT_FALSE(v.availableAt.has_value());
  EXPECT_EQ(v.capabilities, (std::vector<GradleModule::Capability>{{"org.acme", "lib", "1.2"}}));
}

TEST(GradleModuleDecoder, Limits) {
  // 1024 attributes are the most that decode; the failure cases above hold the document with one
  // more.
  EXPECT_EQ(GradleModule::decode(
                withVariant(R"({"name": "a", "attributes": )" + attributesWith(1024) + "}"))
                .variants[0]
                .attributes.size(),
            1024U);
  // Nesting inside skipped values is bounded, not recursive.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_THROW((void)GradleModule::decode(R"({"formatVersion": "1", "x": )" + deep + "}"),
               JsonReadError);
}

}  // namespace
}  // namespace darezeva::maven
