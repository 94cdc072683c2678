#include "darezeva/parse/cache_policy_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace darezeva::parse {
namespace {

using cache::CachePolicy;
using P = CachePolicy;
using NC = CachePolicy::NoChanging;
using Policies = std::vector<CachePolicy>;
using Messages = std::vector<std::string>;

const Policies kDefaults = {P::LocalUpdateChanging, P::FetchMissing};

TEST(CachePolicyParser, ReadsEverySingleName) {
  const std::vector<std::pair<std::string, CachePolicy>> cases = {
      {"offline", P::LocalOnly},
      {"offline-no-changing", NC::LocalOnly},
      {"local", P::LocalOnlyIfValid},
      {"update-local-changing", P::LocalUpdateChanging},
      {"update-local", P::LocalUpdate},
      {"update-local-no-changing", NC::LocalUpdate},
      {"update-changing", P::UpdateChanging},
      {"update", P::Update},
      {"missing", P::FetchMissing},
      {"missing-no-changing", NC::FetchMissing},
      {"force", P::ForceDownload},
      {"force-no-changing", NC::ForceDownload},
  };
  for (const auto& [name, policy] : cases) {
    SCOPED_TRACE(name);
    const auto parsed = CachePolicyParser::cachePolicy(name);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, policy);
  }
  for (const std::string name : {"Update", "OFFLINE", " update", "default", "pure", ""}) {
    SCOPED_TRACE(name);
    const auto parsed = CachePolicyParser::cachePolicy(name);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), "Unrecognized cache policy: " + name);
  }
}

TEST(CachePolicyParser, ReadsListsOfPolicies) {
  struct Case {
    std::string text;
    std::optional<Policies> defaults;
    Policies policies;
  };
  const std::vector<Case> cases = {
      {"update,missing", kDefaults, {P::Update, P::FetchMissing}},
      {"update,", kDefaults, {P::Update}},
      {"update,,,", kDefaults, {P::Update}},
      {",", kDefaults, {}},
      {",,", kDefaults, {}},
      {"update,update", kDefaults, {P::Update, P::Update}},
      {"default", std::nullopt, {}},
      {"default", kDefaults, kDefaults},
      {"default,force", kDefaults, {P::LocalUpdateChanging, P::FetchMissing, P::ForceDownload}},
      {"no-changing", kDefaults, {NC::LocalOnly, NC::FetchMissing}},
      {"pure", kDefaults, {NC::LocalOnly, NC::FetchMissing}},
      {"no-changing",
       Policies{P::LocalOnly, P::LocalUpdateChanging, P::Update, P::FetchMissing},
       {NC::LocalOnly, NC::FetchMissing}},
      {"pure,missing,pure",
       kDefaults,
       {NC::LocalOnly, NC::FetchMissing, P::FetchMissing, NC::LocalOnly, NC::FetchMissing}},
      {"no-changing", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = CachePolicyParser::cachePolicies0(c.text, c.defaults);
    ASSERT_TRUE(parsed.isSuccess()) << parsed.toString();
    EXPECT_EQ(*parsed.either(), c.policies);
  }
}

TEST(CachePolicyParser, ReportsEveryPieceThatIsNoName) {
  const std::vector<std::pair<std::string, Messages>> cases = {
      {"", {"Unrecognized cache policy: "}},
      {",update", {"Unrecognized cache policy: "}},
      {"update,,missing", {"Unrecognized cache policy: "}},
      {"update, missing", {"Unrecognized cache policy:  missing"}},
      {"foo,bar,update", {"Unrecognized cache policy: foo", "Unrecognized cache policy: bar"}},
      {"Update,OFFLINE",
       {"Unrecognized cache policy: Update", "Unrecognized cache policy: OFFLINE"}},
  };
  for (const auto& [text, messages] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = CachePolicyParser::cachePolicies0(text, kDefaults);
    ASSERT_FALSE(parsed.isSuccess());
    EXPECT_EQ(parsed.either().error().toVector(), messages);
  }
}

}  // namespace
}  // namespace darezeva::parse
