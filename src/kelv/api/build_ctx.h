// The workspace root against which the launcher resolves paths given by the user.
#pragma once

#include <filesystem>

namespace platform {
class Environment;
}

namespace kelv::api {

class BuildCtx {
 public:
  BuildCtx() = delete;

  // The workspace root of this process: computed once, on first use, from the process
  // environment and the working folder; the same for every thread afterwards.
  static const std::filesystem::path& workspaceRoot();

  // "KELV_WORKSPACE_ROOT" when set (a relative value resolved against `workDir`),
  // else `workDir`; `workDir` must be absolute.
  static std::filesystem::path computeWorkspaceRoot(const platform::Environment& env,
                                                    const std::filesystem::path& workDir);
};

}  // namespace kelv::api
