#include "platform/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace platform {
namespace {

TEST(IoError, KeepsItsMessageAndCarriesTheErrnoValue) {
  const IoError e("write: stream closed", EPIPE);
  EXPECT_STREQ(e.what(), "write: stream closed");
  EXPECT_EQ(e.error(), EPIPE);
  EXPECT_EQ(e.code(), std::error_code(EPIPE, std::generic_category()));
  EXPECT_EQ(IoError("no reason").error(), 0);
  EXPECT_STREQ(IoError("no reason").what(), "no reason");
  const IoError copy = e;
  EXPECT_STREQ(copy.what(), "write: stream closed");
}

TEST(IoError, FromErrnoAppendsTheSystemsReason) {
  const IoError e = IoError::fromErrno("cannot lock /x", EACCES);
  EXPECT_EQ(std::string(e.what()), std::string("cannot lock /x: ") + std::strerror(EACCES));
  EXPECT_EQ(e.error(), EACCES);
  errno = ENOENT;
  EXPECT_EQ(IoError::fromErrno("open /y").error(), ENOENT);
}

TEST(IoError, IsCaughtAsASystemError) {
  try {
    throw IoError::fromErrno("connect", ECONNREFUSED);
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ECONNREFUSED);
    EXPECT_EQ(std::string(e.what()), std::string("connect: ") + std::strerror(ECONNREFUSED));
  }
}

}  // namespace
}  // namespace platform
