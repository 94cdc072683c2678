// The fixed Maven tables that relate an artifact type ("test-jar") to the extension and
// classifier of its file, and back.
#pragma once

#include <optional>

#include "darezeva/core/coordinates.h"

namespace darezeva::maven {

// Lookups over three immutable tables built on first use (thread-safe) and read without
// locks afterwards. Keys compare by exact, case-sensitive text.
class MavenAttributes {
 public:
  MavenAttributes() = delete;

  // The extension of a type: "jar" for the twelve jar-packaged types ("jar", "bundle",
  // "test-jar", "maven-plugin", "ejb-client" ...), otherwise the type's own text.
  [[nodiscard]] static core::Extension typeExtension(const core::Type& type);
  // The default classifier of "test-jar" ("tests"), "javadoc", "java-source" ("sources")
  // and "ejb-client" ("client"); none for any other type.
  [[nodiscard]] static std::optional<core::Classifier> typeDefaultClassifierOpt(
      const core::Type& type);
  // typeDefaultClassifierOpt, or the empty classifier.
  [[nodiscard]] static core::Classifier typeDefaultClassifier(const core::Type& type);
  // The type of ("tests", "jar") "test-jar", ("javadoc", "jar") "doc", ("sources", "jar")
  // "src"; none for any other pair (the caller supplies its own fallback).
  [[nodiscard]] static std::optional<core::Type> classifierExtensionDefaultTypeOpt(
      const core::Classifier& classifier, const core::Extension& extension);
};

}  // namespace darezeva::maven
