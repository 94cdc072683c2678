// Projects for tests and benchmarks of the resolver, built without reading a descriptor.
#pragma once

#include <string_view>
#include <vector>

#include "darezeva/core/module.h"
#include "darezeva/core/project.h"

namespace test_support {

// The project of `module` at `version` with every other field empty or absent: no
// dependencies, configurations, parent, managed entries, properties, profiles, listing,
// snapshot metadata, packaging, actual version, publications or variants; not
// relocated; the empty information and overrides. Fill it with the copy setters.
[[nodiscard]] darezeva::core::Project emptyProject(const darezeva::core::Module& module,
                                                   std::string_view version);

// emptyProject laid out like a Maven descriptor: the configurations "compile", "runtime"
// (including compile), "default" (including runtime) and "test" (including runtime),
// with `dependencies` declared in "compile", in order.
[[nodiscard]] darezeva::core::Project mavenLikeProject(
    const darezeva::core::Module& module, std::string_view version,
    const std::vector<darezeva::core::Dependency>& dependencies);

// The module org:name without attributes.
[[nodiscard]] darezeva::core::Module module(std::string_view organization, std::string_view name);

}  // namespace test_support
