/*
 * Checks EitherT, a task whose result is either an error or a value. Steps such as map and flatMap
 * are attached first and take effect when the task is run on the fixture's pool. The tests count
 * how often the supplied functions run, to show that a step for one side is skipped on the other.
 * Thrown exceptions are a third outcome, kept apart from the error side.
 */
#include "darezeva/util/either_t.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/thread_pool.h"

namespace darezeva::util {
namespace {

using namespace std::chrono_literals;
using Lookup = EitherT<std::string, int>;
using Result = Either<std::string, int>;

Result error(const std::string& message) { return std::unexpected(message); }

class EitherTTest : public testing::Test {
 protected:
  // Gives the finished result to the test thread; an exception raised inside the task comes out of
  // this call.
  Result run(const Lookup& lookup) { return lookup.run().unsafeRun(pool_); }

  platform::ThreadPool pool_{2, platform::ThreadFactory("either"), 1min};
  // Atomic because the counted functions belong to tasks run with the pool, while the test reads
  // the count from its own thread.
  std::atomic<int> calls_{0};
};

TEST_F(EitherTTest, PointAndFromEitherLiftValuesAndErrors) {
  EXPECT_EQ(run(Lookup::point(3)), Result(3));
  EXPECT_EQ(run(Lookup::FromEither::apply(error("missing"))), error("missing"));
  EXPECT_EQ(run(Lookup::FromEither::apply(Result(4))), Result(4));
}

TEST_F(EitherTTest, MapAndLeftMapChangeOneSideAndKeepTheOther) {
  const auto twice = [this](int v) {
    ++calls_;
    return v * 2;
  };
  const auto shout = [this](const std::string& e) {
    ++calls_;
    return e + "!";
  };
  EXPECT_EQ(run(Lookup::point(3).map(twice)), Result(6));
  EXPECT_EQ(run(Lookup::FromEither::apply(error("no")).map(twice)), error("no"));
  EXPECT_EQ(run(Lookup::FromEither::apply(error("no")).leftMap(shout)), error("no!"));
  EXPECT_EQ(run(Lookup::point(3).leftMap(shout)), Result(3));
  // Four runs but two calls: twice ran for the value 3 and shout for the error "no", while the
  // other two runs passed their result through untouched.
  EXPECT_EQ(calls_, 2);
  // The sides may change type.
  const auto texts = Lookup::point(3).map([](int v) { return std::to_string(v); });
  EXPECT_EQ(texts.run().unsafeRun(pool_), (Either<std::string, std::string>("3")));
  // The error side changes from a string to its length, so "four" becomes 4 and the value type
  // stays int.
  const auto lengths = Lookup::FromEither::apply(error("four")).leftMap([](const std::string& e) {
    return e.size();
  });
  EXPECT_EQ(lengths.run().unsafeRun(pool_), (std::unexpected(4u)));
}

TEST_F(EitherTTest, FlatMapContinuesOnlyOnTheValueSide) {
  const auto next = [this](int v) {
    ++calls_;
    // The step may itself end in an error: 1 continues to 2, while 0 turns a value into "not
    // positive".
    return v > 0 ? Lookup::point(v + 1) : Lookup::FromEither::apply(error("not positive"));
  };
  EXPECT_EQ(run(Lookup::point(1).flatMap(next)), Result(2));
  EXPECT_EQ(run(Lookup::point(0).flatMap(next)), error("not positive"));
  EXPECT_EQ(calls_, 2);
  EXPECT_EQ(run(Lookup::FromEither::apply(error("first")).flatMap(next)), error("first"));
  // Still 2, because a lookup that starts with an error never reaches the step.
  EXPECT_EQ(calls_, 2);
}

TEST_F(EitherTTest, LeftFlatMapContinuesOnlyOnTheErrorSide) {
  const auto recover = [this](const std::string& e) {
    ++calls_;
    // Unlike leftMap, this can return to the value side: "retry" becomes the value 9, while "no"
    // stays an error with a new text.
    return e == "retry" ? Lookup::point(9) : Lookup::FromEither::apply(error(e + " again"));
  };
  EXPECT_EQ(run(Lookup::FromEither::apply(error("retry")).leftFlatMap(recover)), Result(9));
  EXPECT_EQ(run(Lookup::FromEither::apply(error("no")).leftFlatMap(recover)), error("no again"));
  EXPECT_EQ(calls_, 2);
  EXPECT_EQ(run(Lookup::point(1).leftFlatMap(recover)), Result(1));
  EXPECT_EQ(calls_, 2);
}

TEST_F(EitherTTest, OrElseEvaluatesTheAlternativeOnlyOnTheErrorSide) {
  // Passed as a callable and not as a finished lookup, so that it need not be evaluated when the
  // first lookup has a value.
  const auto alternative = [this] {
    ++calls_;
    return Lookup::FromEither::apply(error("second"));
  };
  const Lookup fallback = Lookup::FromEither::apply(error("first")).orElse(alternative);
  // Building evaluates nothing; each run on the error side evaluates it once.
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(run(fallback), error("second"));
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(run(Lookup::point(5).orElse(alternative)), Result(5));
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(run(Lookup::FromEither::apply(error("first")).orElse([] { return Lookup::point(6); })),
            Result(6));
}

TEST_F(EitherTTest, ARaisedFailureStaysAFailureAndNeverBecomesAnErrorSide) {
  // The throw happens inside delay, so building the task is harmless and the exception appears
  // only when it is run.
  const auto raising =
      Lookup(Task<Result>::delay([]() -> Result { throw std::runtime_error("raised"); }));
  const auto raisingStep = [](int) -> Lookup { throw std::runtime_error("in step"); };
  // The first three start from a task that throws, and orElse must not answer with its 1 as it
  // would for an error. The last one throws in the step itself, after a good value.
  const Lookup cases[] = {
      raising.map([](int v) { return v; }),
      raising.leftMap([](const std::string& e) { return e; }),
      raising.orElse([] { return Lookup::point(1); }),
      Lookup::point(1).flatMap(raisingStep),
  };
  for (const Lookup& c : cases) {
    SCOPED_TRACE(c.toString());
    EXPECT_THROW((void)run(c), std::runtime_error);
  }
}

TEST_F(EitherTTest, EqualsHashesAndPrintsThroughItsTask) {
  // Equality follows the task held inside, not the result it would give: wrapping a's own task
  // compares equal, while a second point(1) does not.
  const Lookup a = Lookup::point(1);
  const Lookup same(a.run());
  const Lookup other = Lookup::point(1);
  EXPECT_EQ(a, same);
  EXPECT_EQ(a.hashCode(), same.hashCode());
  EXPECT_FALSE(a == other);
  EXPECT_EQ(a.toString(), "EitherT(" + a.run().toString() + ")");
}

}  // namespace
}  // namespace darezeva::util
