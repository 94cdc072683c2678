/*
 * Rewrites dependencies by delegating to the module overload of swap, which tests organisation,
 * name and attributes against constants that are each built on first call.
 */
#include "darezeva/typelevel.h"

namespace darezeva {

const core::Organization& Typelevel::mainLineOrg() {
  // Never deleted, so the returned reference stays valid even while other statics are destroyed at
  // exit.
  static const core::Organization* const org = new core::Organization("org.scala-lang");
  return *org;
}

const core::Organization& Typelevel::typelevelOrg() {
  static const core::Organization* const org = new core::Organization("org.typelevel");
  return *org;
}

const std::set<core::ModuleName>& Typelevel::modules() {
  static const std::set<core::ModuleName>* const names = new std::set<core::ModuleName>{
      core::ModuleName("scala-compiler"), core::ModuleName("scala-library"),
      core::ModuleName("scala-library-all"), core::ModuleName("scala-reflect"),
      core::ModuleName("scalap")};
  return *names;
}

core::Module Typelevel::swap(const core::Module& module) {
  // All three tests must hold: scala-library with an attribute stays put, as does scalap in
  // another organisation. A module already swapped fails the first test, so swapping twice changes
  // nothing more.
  if (module.organization() == mainLineOrg() && modules().contains(module.name()) &&
      module.attributes().empty()) {
    return module.withOrganization(typelevelOrg());
  }
  return module;
}

const core::Resolution::DependencyMapping& Typelevel::swap() {
  static const core::Resolution::DependencyMapping* const mapping =
      new core::Resolution::DependencyMapping([](const core::Dependency& dependency) {
        core::Module swapped = swap(dependency.module());
        return swapped == dependency.module() ? dependency : dependency.withModule(swapped);
      });
  return *mapping;
}

}  // namespace darezeva
