#include "kelv/api/build_ctx.h"

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace kelv::api {
namespace {

TEST(BuildCtx, WorkspaceRootFromTheEnvironmentOrTheWorkingFolder) {
  const struct {
    std::optional<std::string> value;
    std::string root;
  } cases[] = {
      {std::nullopt, "/work/dir"}, {"ws", "/work/dir/ws"}, {"/abs/ws", "/abs/ws"},
      {"../up", "/work/up"},       {"", "/work/dir"},      {"/abs/ws/", "/abs/ws"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    platform::MapEnvironment env;
    if (c.value) env.set("KELV_WORKSPACE_ROOT", *c.value);
    EXPECT_EQ(BuildCtx::workspaceRootFrom(env, "/work/dir").native(), c.root);
  }
}

TEST(BuildCtx, WorkspaceRootIsAbsoluteAndFixed) {
  EXPECT_TRUE(BuildCtx::workspaceRoot().is_absolute());
  EXPECT_EQ(&BuildCtx::workspaceRoot(), &BuildCtx::workspaceRoot());
}

}  // namespace
}  // namespace kelv::api
