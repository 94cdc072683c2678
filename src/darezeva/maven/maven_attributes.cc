/*
 * Turns an artifact type into the extension and classifier of its file, and a classifier and
 * extension pair back into a type, through lookups in fixed hash tables. The tables live in
 * function-local statics, so the lookups can be called in any order. Extension lookups fall back
 * to the type's text, while the other two optional lookups report a miss. The directions are not
 * full inverses: "test-jar" gives "tests" and "jar" and comes back as "test-jar", but "ejb-client"
 * gives "client" and "jar", which has no reverse entry.
 */
#include "darezeva/maven/maven_attributes.h"

#include <unordered_map>
#include <utility>

#include "platform/record.h"

namespace darezeva::maven {
namespace {

using core::Classifier;
using core::Extension;
using core::Type;

// The standard library has no hash for pairs, so the reverse table needs this one.
struct ClassifierExtensionHash {
  std::size_t operator()(const std::pair<Classifier, Extension>& key) const noexcept {
    // The factor 31 makes the order of the two parts count. Unsigned overflow merely wraps around.
    return platform::HashCodeHash{}(key.first) * 31 + platform::HashCodeHash{}(key.second);
  }
};

// Each table is built once, on first use (static initialisation makes concurrent first
// use safe), and never destroyed: readers may run while the process exits.
const std::unordered_map<Type, Extension, platform::HashCodeHash>& typeExtensions() {
  // The lambda fills the table completely before the static pointer is set, so no reader sees it
  // half built.
  static const auto* const kTable = [] {
    auto* table = new std::unordered_map<Type, Extension, platform::HashCodeHash>();
    for (const char* type : {"eclipse-plugin", "maven-plugin", "hk2-jar", "orbit", "scala-jar",
                             "jar", "bundle", "doc", "src", "test-jar", "ejb", "ejb-client"}) {
      table->emplace(Type(type), Extension::jar());
    }
    return table;
  }();
  return *kTable;
}

const std::unordered_map<Type, Classifier, platform::HashCodeHash>& typeDefaultClassifiers() {
  // The keys here are types, not classifiers: "java-source" leads to "sources", while the type
  // "src" has no entry and so no default classifier.
  static const auto* const kTable =
      new std::unordered_map<Type, Classifier, platform::HashCodeHash>{
          {Type("test-jar"), Classifier("tests")},
          {Type("javadoc"), Classifier("javadoc")},
          {Type("java-source"), Classifier("sources")},
          {Type("ejb-client"), Classifier("client")},
      };
  return *kTable;
}

const std::unordered_map<std::pair<Classifier, Extension>, Type, ClassifierExtensionHash>&
classifierExtensionDefaultTypes() {
  // Both parts of the key must match, so "sources" with "zip" finds nothing even though "sources"
  // with "jar" does.
  static const auto* const kTable =
      new std::unordered_map<std::pair<Classifier, Extension>, Type, ClassifierExtensionHash>{
          {{Classifier("tests"), Extension("jar")}, Type("test-jar")},
          {{Classifier("javadoc"), Extension("jar")}, Type("doc")},
          {{Classifier("sources"), Extension("jar")}, Type("src")},
      };
  return *kTable;
}

}  // namespace

Extension MavenAttributes::typeExtension(const Type& type) {
  const auto& table = typeExtensions();
  const auto found = table.find(type);
  // An unlisted type names its own extension: "pom" gives "pom" and "zip" gives "zip".
  return found == table.end() ? Extension(type.value()) : found->second;
}

std::optional<Classifier> MavenAttributes::typeDefaultClassifierOpt(const Type& type) {
  const auto& table = typeDefaultClassifiers();
  const auto found = table.find(type);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

Classifier MavenAttributes::typeDefaultClassifier(const Type& type) {
  // Callers can compare the result directly: a type without an entry, such as "jar", equals a file
  // with no classifier.
  return typeDefaultClassifierOpt(type).value_or(Classifier::empty());
}

std::optional<Type> MavenAttributes::classifierExtensionDefaultTypeOpt(const Classifier& classifier,
                                                                       const Extension& extension) {
  const auto& table = classifierExtensionDefaultTypes();
  const auto found = table.find({classifier, extension});
  if (found == table.end()) return std::nullopt;
  return found->second;
}

}  // namespace darezeva::maven
