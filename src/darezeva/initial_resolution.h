// The first state of a resolve request: its root dependencies and resolution parameters
// made into a resolution of the engine, before the fix-point loop starts. This is where
// the parameters become behaviour: forced versions (the Scala modules included), the
// optional-dependency filter, per-module reconciliation, the operating system and Java
// version of profile activation, profile switches, the composed dependency mapping and
// the engine's flags.
#pragma once

#include <optional>
#include <vector>

#include "darezeva/core/dependency.h"
#include "darezeva/core/resolution.h"
#include "darezeva/params/resolution_params.h"
#include "platform/system_properties.h"

namespace darezeva {

// The initial resolution of `dependencies` (already filtered by the global exclusions)
// under `params`: `base` (else a fresh resolution) with its roots, forced versions,
// conflicts, filter, reconciliation, operating system, Java version, user activations,
// mapping, properties, default configuration and attributes, flags and `boms` set, every
// other field kept. The operating system and the Java version are read from `properties`
// at this call when the parameters ask for the running system's. Raises nothing.
//
// The mapping applies, when present, the full-suffix override, then the Scala module
// override, then the Typelevel swap, then `mapDependencies`. The reconciliation, present
// when the parameters have reconciliation entries, decides each module once (the first
// entry whose matchers match it, else Default) and keeps the answer in a memo of its own
// that any thread may fill. When a profile is named both with and without "!", the
// profile is on.
[[nodiscard]] core::Resolution initialResolution(
    const core::Resolution::Dependencies& dependencies, const params::ResolutionParams& params,
    const std::optional<core::Resolution>& base,
    const std::optional<core::Resolution::DependencyMapping>& mapDependencies,
    const core::Resolution::Boms& boms,
    const platform::SystemProperties& properties = platform::SystemProperties::global());

}  // namespace darezeva
