#include "tests/support/projects.h"

#include <optional>

namespace test_support {

using namespace darezeva::core;

Project emptyProject(const Module& module, std::string_view version) {
  return Project::apply(module, darezeva::version::Version(version), {}, {}, std::nullopt, {}, {},
                        {}, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, {},
                        Info::empty(), Overrides::empty(), {}, {});
}

Module module(std::string_view organization, std::string_view name) {
  return Module::apply(Organization(organization), ModuleName(name));
}

}  // namespace test_support
