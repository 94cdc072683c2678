#include "darezeva/parse/repository_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/local_repositories.h"
#include "darezeva/repositories.h"

namespace darezeva::parse {
namespace {

TEST(RepositoryLists, AllGoodGiveTheRepositoriesInOrder) {
  const auto result = RepositoryParser::repositories0({"central", "ivy2Local", "jitpack"});
  ASSERT_TRUE(result.isSuccess());
  const RepositoryParser::Repositories& repositories = *result.either();
  ASSERT_EQ(repositories.size(), 3u);
  EXPECT_TRUE(repositories[0]->equals(*Repositories::central()));
  EXPECT_EQ(repositories[1].get(), LocalRepositories::ivy2Local().get());
  EXPECT_TRUE(repositories[2]->equals(*maven::MavenRepository::apply("https://jitpack.io")));

  const auto empty = RepositoryParser::repositories0({});
  ASSERT_TRUE(empty.isSuccess());
  EXPECT_TRUE(empty.either()->empty());
}

TEST(RepositoryLists, EveryBadStringIsReportedInInputOrder) {
  const auto result = RepositoryParser::repositories0({"central", "default", "Google"});
  ASSERT_FALSE(result.isSuccess());
  EXPECT_EQ(result.either().error().toVector(),
            (std::vector<std::string>{"Error parsing URL default (no protocol: default)",
                                      "Error parsing URL Google (no protocol: Google)"}));
}

}  // namespace
}  // namespace darezeva::parse
