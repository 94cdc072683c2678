/*
 * Serves the default Scala version and the constraint made from it, each held in a function-local
 * static.
 */
#include "darezeva/internal/defaults.h"

#include <map>
#include <string_view>

#include "platform/properties_text.h"

namespace darezeva::internal {

namespace {

// The library properties of the Scala version the resolver was built against.
constexpr std::string_view kScalaLibraryProperties =
    "version.number=2.13.16\n"
    "maven.version.number=2.13.16\n";

}  // namespace

const std::string& Defaults::scalaVersion() {
  // The language runs this initializer once even when threads race to it. The string is never
  // deleted, so the returned reference stays valid during static destruction.
  static const std::string* const version = [] {
    const std::map<std::string, std::string> properties =
        platform::readPropertiesText(kScalaLibraryProperties);
    const auto found = properties.find("version.number");
    return new std::string(found == properties.end() ? "" : found->second);
  }();
  return *version;
}

const version::VersionConstraint& Defaults::scalaVersionConstraint0() {
  // Calls `scalaVersion` while initializing, so either function may be called first.
  static const version::VersionConstraint* const constraint =
      new version::VersionConstraint(version::VersionConstraint::Lazy(scalaVersion()));
  return *constraint;
}

}  // namespace darezeva::internal
