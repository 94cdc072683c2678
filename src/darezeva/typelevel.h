// The swap of the Scala modules from their main-line organisation to Typelevel's, which
// the initial resolution applies to every dependency when its parameters ask for the
// Typelevel Scala. All values are built once and shared; every call is thread-safe.
#pragma once

#include <set>

#include "darezeva/core/coordinates.h"
#include "darezeva/core/module.h"
#include "darezeva/core/resolution.h"

namespace darezeva {

class Typelevel {
 public:
  // "org.scala-lang".
  [[nodiscard]] static const core::Organization& mainLineOrg();
  // "org.typelevel".
  [[nodiscard]] static const core::Organization& typelevelOrg();
  // "scala-compiler", "scala-library", "scala-library-all", "scala-reflect", "scalap".
  [[nodiscard]] static const std::set<core::ModuleName>& modules();

  // `module` in "org.typelevel" when it is one of `modules` in "org.scala-lang" without
  // attributes; else `module` itself. Never the other way round.
  [[nodiscard]] static core::Module swap(const core::Module& module);
  // The dependency form: a copy of the dependency on the swapped module, nothing else
  // changed. One shared function object.
  [[nodiscard]] static const core::Resolution::DependencyMapping& swap();
};

}  // namespace darezeva
