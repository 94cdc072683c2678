#include "darezeva/cache/basic_realm.h"

#include <gtest/gtest.h>

namespace darezeva::cache {
namespace {

TEST(BasicRealmTest, RealmOfChallenges) {
  struct Case {
    const char* challenge;
    std::optional<std::string> realm;
  };
  const Case cases[] = {
      {"Basic realm=\"Repo\"", "Repo"},
      {"basic   Realm=\"Repo\", charset=\"UTF-8\"", "Repo"},
      {"Basic charset=\"UTF-8\", realm=\"Repo\"", "Repo"},
      {"Basic realm=Repo", std::nullopt},
      {"Bearer realm=\"Repo\"", std::nullopt},
      {"Basic", std::nullopt},
      {"Basic ", std::nullopt},
      {"Basic realm=\"\"", ""},
      {"Basic realm=\"a\\\"b\"", std::nullopt},
      {"Basic realm=\"R\" trailing", std::nullopt},
      {"BasicX realm=\"R\"", std::nullopt},
      {"Basic realm=\"R\"\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge);
    EXPECT_EQ(BasicRealm::unapply(c.challenge), c.realm);
  }
}

}  // namespace
}  // namespace darezeva::cache
