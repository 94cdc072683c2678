/*
 * Generates a thousand random UUIDs, holds each against a form checker, and gathers them in a set
 * whose final size shows that none came twice.
 */
#include "platform/random_uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace platform {
namespace {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" with lower-case hex x and y in 8, 9, a, b.
bool hasVersion4Form(std::string_view u) {
  // The length is settled first, because positions 14 and 19 are read without a further check.
  if (u.size() != 36) return false;
  for (std::size_t i = 0; i < u.size(); ++i) {
    const char c = u[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return u[14] == '4' && std::string_view("89ab").find(u[19]) != std::string_view::npos;
}

TEST(RandomUuid, HasTheVersion4TextFormAndDoesNotRepeat) {
  // In order: empty, 36 characters without dashes, version digit 1, variant digit c, upper-case
  // hex.
  for (std::string_view bad :
       {"", "0123456789abcdef0123456789abcdef0123", "01234567-89ab-1def-8123-456789abcdef",
        "01234567-89ab-4def-c123-456789abcdef", "01234567-89AB-4def-8123-456789abcdef"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(hasVersion4Form(bad));  // the checker itself tells bad forms apart
  }
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string u = randomUuid();
    ASSERT_TRUE(hasVersion4Form(u)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace platform
