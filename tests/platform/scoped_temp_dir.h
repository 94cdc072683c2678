// The test support library's temporary folder under the name older tests use.
#pragma once

#include "tests/support/temp_dir.h"

namespace platform::testing {

using test_support::ScopedTempDir;

}  // namespace platform::testing
