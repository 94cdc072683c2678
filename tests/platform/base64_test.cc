/*
 * Checks base64Encode and base64Decode against known pairs, against each other, and on texts that
 * must be refused. Decoding accepts missing padding but not wrong padding, and reports failures as
 * Base64Error with the index or length at fault.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/expect_error.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Base64, KnownTextsBothWays) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64Encode(bytesOf(c.bytes)), c.text);
    EXPECT_EQ(base64Decode(c.text), bytesOf(c.bytes));
  }
  // The padding may be left out.
  EXPECT_EQ(base64Decode("Zg"), bytesOf("f"));
  EXPECT_EQ(base64Decode("Zm8"), bytesOf("fo"));
}

// Lengths 0 to 299 cover each remainder by 3, and so each form of padding. As 37 is odd, len * 37
// + 11 takes all 256 byte values within 256 steps.
TEST(Base64, EveryByteSequenceRoundTrips) {
  Bytes all;
  for (int len = 0; len < 300; ++len) {
    SCOPED_TRACE(len);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
    all.push_back(static_cast<std::uint8_t>(len * 37 + 11));
  }
}

TEST(Base64, TextsOutsideTheStandardAlphabetFail) {
  for (const char* text : {"Zm9v!", "Zm-v", "Zm_v", "Zm9v\n", " Zm9v", "Zm 9v", "Z===", "Zg=a",
                           "Zm9vY", "Zg===", "=Zg=", "Zg=", "é"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(base64Decode(text), Base64Error);
  }
}

// Indexes count from 0. In "Zg=a" the letter is refused for following padding, and in "Zm9vY" the
// fifth character alone carries 6 bits, too few for a byte.
TEST(Base64, FailuresSayWhatIsWrong) {
  EXPECT_THROW_MESSAGE((void)base64Decode("Zm9v!"), Base64Error,
                       "Illegal base64 character '!' at index 4");
  EXPECT_THROW_MESSAGE((void)base64Decode("Zg=a"), Base64Error,
                       "Illegal base64 character 'a' at index 3");
  EXPECT_THROW_MESSAGE((void)base64Decode("Zm9vY"), Base64Error,
                       "Invalid base64 length or padding: 5");
  EXPECT_THROW_MESSAGE((void)base64Decode("Zg="), Base64Error,
                       "Invalid base64 length or padding: 3");
}

TEST(Base64, TextsEncodeTheirBytes) {
  EXPECT_EQ(base64Encode(std::string_view("user:pa\xC3\xA9")), "dXNlcjpwYcOp");
  EXPECT_EQ(base64Encode(std::string_view("")), "");
  EXPECT_EQ(base64Encode(std::string_view("\0\xff", 2)),
            base64Encode(bytesOf(std::string_view("\0\xff", 2))));
}

}  // namespace
}  // namespace platform
