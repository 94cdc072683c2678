#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

TEST(UniqueFd, CloseNowReportsTheResultAndGivesUpTheDescriptor) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd keeper(ends[1]);
  UniqueFd fd(ends[0]);
  ASSERT_TRUE(fd.valid());
  EXPECT_EQ(fd.close(), 0);
  EXPECT_FALSE(fd.valid());
  EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  // Nothing held: nothing to close, and nothing closed on destruction either.
  EXPECT_EQ(fd.close(), 0);
  EXPECT_EQ(UniqueFd().close(), 0);
  EXPECT_NE(::fcntl(ends[1], F_GETFD), -1);
}

}  // namespace
}  // namespace platform
