// The workspace root against which the launcher resolves user-given paths.
#pragma once

#include <filesystem>

namespace platform {
class Environment;
}

namespace kelv::api {

class BuildCtx {
 public:
  BuildCtx() = delete;

  // The absolute workspace root, computed once per process on first use (thread-safe) from
  // the process environment and the working folder.
  static const std::filesystem::path& workspaceRoot();

  // The root "KELV_WORKSPACE_ROOT" names (a relative value resolved against `workingFolder`),
  // or `workingFolder` when the variable is not set; `workingFolder` must be absolute.
  static std::filesystem::path workspaceRootFrom(const platform::Environment& env,
                                                 const std::filesystem::path& workingFolder);
};

}  // namespace kelv::api
