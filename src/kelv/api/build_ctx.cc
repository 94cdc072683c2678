/*
 * Picks the workspace root from an environment variable or the working folder and keeps it for the
 * process.
 */
#include "kelv/api/build_ctx.h"

#include "platform/environment.h"

namespace kelv::api {

const std::filesystem::path& BuildCtx::workspaceRoot() {
  // Never deleted, so the reference stays valid while other statics are destroyed at exit.
  static const std::filesystem::path* const root = new std::filesystem::path(
      computeWorkspaceRoot(platform::Environment::process(), std::filesystem::current_path()));
  return *root;
}

std::filesystem::path BuildCtx::computeWorkspaceRoot(const platform::Environment& env,
                                                     const std::filesystem::path& workDir) {
  const auto value = env.get("KELV_WORKSPACE_ROOT");
  if (!value || value->empty()) return workDir;
  // An absolute value replaces workDir under operator/.
  return workDir / *value;
}

}  // namespace kelv::api
