#include "kelv/api/build_ctx.h"

#include "platform/environment.h"

namespace kelv::api {

std::filesystem::path BuildCtx::workspaceRootFrom(const platform::Environment& env,
                                                  const std::filesystem::path& workingFolder) {
  const auto value = env.get("KELV_WORKSPACE_ROOT");
  if (!value) return workingFolder.lexically_normal();
  std::filesystem::path p(*value);
  if (p.is_relative()) p = workingFolder / p;
  p = p.lexically_normal();
  // "/w/p/" and "/w/p" name one root; keep the form without the trailing separator.
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  return p;
}

const std::filesystem::path& BuildCtx::workspaceRoot() {
  static const std::filesystem::path root =
      workspaceRootFrom(platform::Environment::process(), std::filesystem::current_path());
  return root;
}

}  // namespace kelv::api
