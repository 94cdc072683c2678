/*
 * Checks a result type that is either a success holding a value or a failure holding six fields.
 * Both are made through fromEither, and the tests then look at the accessors, the printed form,
 * equality and the hash. The last test covers access to fields by position.
 */
#include "kelv/api/daemon/result.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/expect_error.h"

namespace kelv::api::daemon {
namespace {

using R = Result<std::string>;

// Both sides hold a string, so std::unexpected is what marks this one as the error side.
R left(const std::string& e) { return R::fromEither(std::unexpected(e)); }
R right(const std::string& v) { return R::fromEither(v); }

TEST(Result, FromEitherOfALeftSideIsAFailureWithTheFixedFields) {
  const R r = left("bad option");
  ASSERT_FALSE(r.isSuccess());
  const auto& f = r.failure();
  EXPECT_EQ(f.error(), "bad option");
  EXPECT_EQ(f.path(), nullptr);
  EXPECT_EQ(f.index(), -1);
  EXPECT_TRUE(f.exception().empty());
  EXPECT_EQ(f.tickerPrefix(), "");
  EXPECT_EQ(f.next(), nullptr);
  EXPECT_FALSE(r.toOption().has_value());
  EXPECT_EQ(r.toString(), "Failure(bad option,null,-1,List(),,None)");
  EXPECT_TRUE(r == left("bad option"));
  EXPECT_EQ(r.hashCode(), left("bad option").hashCode());
  EXPECT_FALSE(r == left("other"));
  EXPECT_NE(r.hashCode(), left("other").hashCode());
}

TEST(Result, FromEitherOfARightSideIsASuccessHoldingTheValue) {
  const R r = right("v");
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.toOption(), std::optional<std::string>("v"));
  EXPECT_EQ(r.toString(), "Success(v)");
  EXPECT_TRUE(r == right("v"));
  EXPECT_EQ(r.hashCode(), right("v").hashCode());
  EXPECT_FALSE(r == right("w"));
  EXPECT_EQ(std::any_cast<std::string>(r.success().productElement(0)), "v");
  EXPECT_EQ(R::Success::productArity(), 1);
  EXPECT_EQ(R::Failure::productArity(), 6);
}

TEST(Result, ASuccessNeverEqualsAFailure) {
  // The same text goes into both cases, so what differs is the kind of result.
  for (const std::string& text : {std::string(""), std::string("x")}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(right(text) == left(text));
    EXPECT_FALSE(left(text) == right(text));
  }
}

TEST(Result, HashMixesTheCaseNameAndTheFields) {
  namespace m3 = platform::murmur3;
  EXPECT_EQ(right("v").hashCode(),
            m3::namedProductHash(m3::kProductSeed, "Success", {platform::textHash("v")}));
  // An empty list hashes to the hash of Seq finalized with length 0.
  const std::int32_t emptySeq =
      m3::finalizeHash(static_cast<std::uint32_t>(platform::textHash("Seq")), 0);
  // The fields enter in printed order: the error text, a null path as 0, the index -1 as itself,
  // the empty list, the empty prefix, and the absent next as the hash of None.
  EXPECT_EQ(left("e").hashCode(),
            m3::namedProductHash(m3::kProductSeed, "Failure",
                                 {platform::textHash("e"), 0, -1, emptySeq, platform::textHash(""),
                                  platform::textHash("None")}));
}

TEST(Result, PositionsOutOfRangeRaiseWithTheirNumber) {
  const R s = right("v");
  const R f = left("e");
  struct Case {
    const char* label;
    std::function<void()> call;
    std::string message;
  };
  // A failure has positions 0 to 5, so 6 is the first one past the end. The calls are wrapped so
  // that they throw inside the check below.
  const std::vector<Case> cases = {
      {"success 1", [&] { (void)s.success().productElement(1); }, "1"},
      {"success -1", [&] { (void)s.success().productElement(-1); }, "-1"},
      {"failure 6", [&] { (void)f.failure().productElement(6); }, "6"},
      {"failure -1", [&] { (void)f.failure().productElement(-1); }, "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THROW_MESSAGE(c.call(), std::out_of_range, c.message);
  }
  EXPECT_EQ(std::any_cast<std::string>(f.failure().productElement(0)), "e");
  EXPECT_EQ(std::any_cast<std::int32_t>(f.failure().productElement(2)), -1);
}

}  // namespace
}  // namespace kelv::api::daemon
