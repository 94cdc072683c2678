/*
 * Checks the retry loop: how many attempts it makes, how long it pauses between them, and which
 * exceptions it catches. A recording sleeper takes the place of real sleeping, so the pauses can
 * be compared exactly and the tests do not wait. The loop comes in two forms, one that retries on
 * caught exceptions and one that also goes round when an attempt yields nothing. The remaining
 * tests cover the delay arithmetic, the catch sets, equality and printing.
 */
#include "darezeva/cache/internal/retry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace darezeva::cache::internal {
namespace {

using namespace std::chrono_literals;
using Pauses = std::vector<std::chrono::milliseconds>;

// Records the pauses of a loop instead of sleeping.
struct RecordingSleeper {
  // The hook keeps a pointer to this recorder, so the recorder must outlive the loop that uses it.
  Retry::Hooks hooks(bool throwExceptions = false) {
    return Retry::Hooks{throwExceptions,
                        [this](std::chrono::milliseconds pause) { pauses.push_back(pause); }};
  }
  Pauses pauses;
};

// A narrow set, so that other exceptions, such as the logic_error used below, fall outside it.
const Retry::CatchSet kCatchRange = Retry::catching<std::range_error>();

TEST(Retry, GuardsOnlyTheAttemptsBeforeTheCount) {
  struct Case {
    std::int32_t count;
    int attempts;
    Pauses pauses;
  } cases[] = {
      {5, 5, {10ms, 20ms, 40ms, 80ms}}, {3, 3, {10ms, 20ms}}, {1, 1, {}}, {0, 1, {}}, {-2, 1, {}},
  };
  // A count of n gives n attempts with n - 1 pauses: 3 gives 10 and 20 ms, and nothing is slept
  // after the last failure. Counts of 1, 0 and -2 all give one unguarded attempt, whose exception
  // leaves directly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    RecordingSleeper sleeper;
    int attempts = 0;
    const Retry retry(c.count, 10ms, 2.0);
    EXPECT_THROW(retry.retry(
                     kCatchRange,
                     [&]() -> int {
                       ++attempts;
                       throw std::range_error("attempt " + std::to_string(attempts));
                     },
                     sleeper.hooks()),
                 std::range_error);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(sleeper.pauses, c.pauses);
  }
}

TEST(Retry, TheLastAttemptsFailureIsTheOneThatLeaves) {
  RecordingSleeper sleeper;
  int attempts = 0;
  // The exception is caught by hand because its message has to be read: the number in it tells
  // which attempt it came from.
  try {
    (void)Retry(3, 10ms, 2.0)
        .retry(
            kCatchRange,
            [&]() -> int {
              ++attempts;
              throw std::range_error("attempt " + std::to_string(attempts));
            },
            sleeper.hooks());
    FAIL() << "nothing left the loop";
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "attempt 3");
  }
}

TEST(Retry, AValueEndsTheLoopAtOnce) {
  RecordingSleeper sleeper;
  int attempts = 0;
  const int value = Retry(5, 10ms, 2.0)
                        .retry(
                            kCatchRange,
                            [&] {
                              // Attempts one and two throw and cost a pause each; the third
                              // returns, so two of the five allowed attempts stay unused.
                              if (++attempts < 3) throw std::range_error("not yet");
                              return 42;
                            },
                            sleeper.hooks());
  EXPECT_EQ(value, 42);
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(sleeper.pauses, (Pauses{10ms, 20ms}));
}

TEST(Retry, PassesThatYieldNothingAreNotLimitedByTheCount) {
  for (std::int32_t count : {0, 1, 5}) {
    SCOPED_TRACE(count);
    RecordingSleeper sleeper;
    int attempts = 0;
    const std::string value = Retry(count, 10ms, 2.0)
                                  .retryOpt(
                                      kCatchRange,
                                      [&]() -> std::optional<std::string> {
                                        // Two empty passes and then a value give the same two
                                        // pauses for each count, even 0. Only exceptions are
                                        // limited by the count; a pass that yields nothing is
                                        // simply followed by another.
                                        if (++attempts < 3) return std::nullopt;
                                        return "third";
                                      },
                                      sleeper.hooks());
    EXPECT_EQ(value, "third");
    EXPECT_EQ(sleeper.pauses, (Pauses{10ms, 20ms}));
  }
}

TEST(Retry, AnExceptionOutsideTheCatchSetLeavesAtOnce) {
  RecordingSleeper sleeper;
  int attempts = 0;
  EXPECT_THROW((void)Retry(5, 10ms, 2.0)
                   .retry(
                       kCatchRange,
                       [&]() -> int {
                         ++attempts;
                         throw std::logic_error("not retried");
                       },
                       sleeper.hooks()),
               std::logic_error);
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(sleeper.pauses.empty());
}

// With the switch on, even an exception from the catch set leaves on the first attempt, although
// the count would allow five.
TEST(Retry, TheThrowSwitchLeavesEveryAttemptUnguarded) {
  RecordingSleeper sleeper;
  int attempts = 0;
  EXPECT_THROW((void)Retry(5, 10ms, 2.0)
                   .retry(
                       kCatchRange,
                       [&]() -> int {
                         ++attempts;
                         throw std::range_error("thrown through");
                       },
                       sleeper.hooks(true)),
               std::range_error);
  EXPECT_EQ(attempts, 1);
}

TEST(Retry, PausesAreTruncatedToWholeMilliseconds) {
  RecordingSleeper sleeper;
  int attempts = 0;
  (void)Retry(5, 1500us, 1.0)
      .retryOpt(
          kCatchRange,
          [&]() -> std::optional<int> {
            // One empty pass causes exactly one pause. The delay of 1500 microseconds reaches the
            // sleeper as 1 ms, cut down rather than rounded to 2.
            if (++attempts < 2) return std::nullopt;
            return 1;
          },
          sleeper.hooks());
  EXPECT_EQ(sleeper.pauses, (Pauses{1ms}));
}

TEST(Retry, TheNextDelayIsTheRoundedProductOrUnchanged) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::chrono::nanoseconds current;
    double multiplier;
    std::chrono::nanoseconds next;
  } cases[] = {
      {10ms, 2.0, 20ms},
      {3ns, 0.5, 2ns},
      {10ns, 1.04, 10ns},
      {10ms, inf, 10ms},
      {10ms, nan, 10ms},
      {0ns, inf, 0ns},
      {std::chrono::nanoseconds(std::int64_t{1} << 62), 4.0, std::chrono::nanoseconds::max()},
  };
  // 3 ns times 0.5 is 1.5 and rounds to 2, while 10 ns times 1.04 is 10.4 and stays 10. A product
  // that is infinite because of the multiplier, or not a number, as with zero times infinity,
  // leaves the delay unchanged. 2^62 times 4 is finite but too large for the 64-bit count, so it
  // stops at the maximum.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current.count()) + " * " + std::to_string(c.multiplier));
    EXPECT_EQ(Retry::nextDelay(c.current, c.multiplier), c.next);
  }
}

TEST(Retry, CatchSetsAcceptTheirTypesAndDerivedOnes) {
  // range_error is accepted through its base runtime_error. invalid_argument is listed itself,
  // which does not let in its base logic_error. A thrown int matches nothing, and an empty set
  // accepts nothing.
  const auto set = Retry::catching<std::runtime_error, std::invalid_argument>();
  EXPECT_TRUE(set(std::make_exception_ptr(std::runtime_error("a"))));
  EXPECT_TRUE(set(std::make_exception_ptr(std::range_error("derived"))));
  EXPECT_TRUE(set(std::make_exception_ptr(std::invalid_argument("b"))));
  EXPECT_FALSE(set(std::make_exception_ptr(std::logic_error("c"))));
  EXPECT_FALSE(set(std::make_exception_ptr(42)));
  EXPECT_FALSE(Retry::catching<>()(std::make_exception_ptr(std::runtime_error("none"))));
}

TEST(Retry, ComparesFieldsAndPrintsThem) {
  // Equality looks at the length of the delay, not at the unit it was written in.
  EXPECT_EQ(Retry(5, 10ms, 2.0), Retry(5, 10'000'000ns, 2.0));
  EXPECT_FALSE(Retry(5, 10ms, 2.0) == Retry(5, 10ms, 2.5));
  EXPECT_EQ(Retry(5, 10ms, 2.0).toString(), "Retry(5,10 milliseconds,2.0)");
  // Printing picks a unit that holds the delay as a whole number, so 1.5 ms appears as 1500
  // microseconds. A single unit is written in the singular.
  EXPECT_EQ(Retry(1, 1500us, 1.5).toString(), "Retry(1,1500 microseconds,1.5)");
  EXPECT_EQ(Retry(3, 1s, 1.0).toString(), "Retry(3,1 second,1.0)");
}

}  // namespace
}  // namespace darezeva::cache::internal
