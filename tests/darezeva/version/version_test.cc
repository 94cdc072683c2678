#include "darezeva/version/version.h"

#include <gtest/gtest.h>

TEST(VersionPlaceholder, Builds) { SUCCEED(); }
