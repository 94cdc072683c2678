// Checking that code raises an exception of a given type with an exact message.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

namespace test_support {

// Success when `call()` raises an E (or a type derived from it) whose what() is exactly
// `message`; otherwise a failure that says what happened instead.
template <class E, class F>
[[nodiscard]] ::testing::AssertionResult throwsWithMessage(F&& call, std::string_view message) {
  static_assert(std::is_base_of_v<std::exception, E>, "the expected type is a std::exception");
  try {
    call();
  } catch (const std::exception& e) {
    // One handler, so that E may be std::exception itself.
    bool expected = true;
    if constexpr (!std::is_same_v<E, std::exception>) {
      expected = dynamic_cast<const E*>(&e) != nullptr;
    }
    if (!expected) {
      return ::testing::AssertionFailure()
             << "raised another exception type, with the message \"" << e.what() << "\"";
    }
    if (std::string_view(e.what()) == message) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "raised the expected type with the message \""
                                         << e.what() << "\" instead of \"" << message << "\"";
  } catch (...) {
    return ::testing::AssertionFailure() << "raised something that is not a std::exception";
  }
  return ::testing::AssertionFailure() << "raised nothing";
}

}  // namespace test_support

// Expects `statement` to raise `exception_type` with exactly the message `message`.
#define EXPECT_THROW_MESSAGE(statement, exception_type, message)                              \
  EXPECT_TRUE(::test_support::throwsWithMessage<exception_type>([&] { statement; }, message)) \
      << "statement: " #statement
