// Process-wide defaults of the resolution front end: the Scala version this build was made
// with. Built on first use and kept until the process ends; every call is thread-safe.
#pragma once

#include <string>

#include "darezeva/version/version_constraint.h"

namespace darezeva::internal {

class Defaults {
 public:
  // The value of "version.number" in the Scala library properties fixed when the system
  // was built; the empty text when that key has no value.
  [[nodiscard]] static const std::string& scalaVersion();
  // The lazily parsed constraint of scalaVersion; one value, built on first use.
  [[nodiscard]] static const version::VersionConstraint& scalaVersionConstraint0();
};

}  // namespace darezeva::internal
