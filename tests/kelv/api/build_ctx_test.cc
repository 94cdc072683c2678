/*
 * Checks how the workspace root is worked out from an environment variable and a base directory,
 * and that the process-wide root stays fixed.
 */
#include "kelv/api/build_ctx.h"

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace kelv::api {
namespace {

TEST(BuildCtx, WorkspaceRootFollowsTheVariable) {
  struct Case {
    platform::MapEnvironment env;
    std::string expected;
  };
  // An empty value counts as unset; a relative one is joined to the base and an absolute one
  // replaces it.
  const Case cases[] = {
      {{}, "/work/project"},
      {{{"KELV_WORKSPACE_ROOT", "ws"}}, "/work/project/ws"},
      {{{"KELV_WORKSPACE_ROOT", "/elsewhere/root"}}, "/elsewhere/root"},
      {{{"KELV_WORKSPACE_ROOT", ""}}, "/work/project"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(BuildCtx::computeWorkspaceRoot(c.env, "/work/project").string(), c.expected);
  }
}

TEST(BuildCtx, ProcessRootIsAbsoluteAndFixed) {
  EXPECT_TRUE(BuildCtx::workspaceRoot().is_absolute());
  EXPECT_EQ(&BuildCtx::workspaceRoot(), &BuildCtx::workspaceRoot());
}

}  // namespace
}  // namespace kelv::api
