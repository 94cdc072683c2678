#include "darezeva/core/parent_chain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "darezeva/version/version_parse.h"
#include "model_values.h"
#include "platform/hashing.h"

namespace darezeva::core {
namespace {

using namespace testing;

// A module-version pair hashes as the pair hash of its two hashes, whatever the module's
// attributes and the constraint's kind; equal pairs hash alike.
TEST(ParentChainPair, HashesAsThePairHashOfItsParts) {
  struct Case {
    Module module;
    std::string constraint;
  };
  const std::vector<Case> cases = {
      {mod("org", "name"), "1.0"},
      {mod("org", "name"), ""},
      {Module::apply(Organization("o"), ModuleName("n"), {{"scalaVersion", "2.13"}}),
       "[1.0,2.0)&1.5"},
      {mod("a.b.c", "d-e"), "latest.release"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module.repr() + " " + c.constraint);
    const version::VersionConstraint lazy = version::VersionConstraint::Lazy(c.constraint);
    const version::VersionConstraint eager =
        version::VersionParse::eagerVersionConstraint(c.constraint);
    const std::uint32_t expected = static_cast<std::uint32_t>(
        platform::murmur3::pairHash(c.module.hashCode(), lazy.hashCode()));
    const std::hash<ParentChain::Pair> hash;
    EXPECT_EQ(hash(ParentChain::Pair(c.module, lazy)), expected);
    EXPECT_EQ(hash(ParentChain::Pair(c.module, eager)), expected);
  }
}

}  // namespace
}  // namespace darezeva::core
