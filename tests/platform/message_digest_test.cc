#include "platform/message_digest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/expect_error.h"

namespace platform {
namespace {

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

TEST(MessageDigest, StandardNamesGiveTheStandardDigests) {
  struct Case {
    std::string name;
    std::string digestOfAbc;
  };
  const std::vector<Case> cases = {
      {"MD5", "900150983cd24fb0d6963f7d28e17f72"},
      {"SHA-1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha-1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA-256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-512",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3"
       "feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageDigest digest(c.name);
    // Fed in pieces: the result is that of the whole.
    digest.update("a");
    digest.update("bc");
    EXPECT_EQ(hex(digest.finish()), c.digestOfAbc);
    // finish() starts afresh.
    digest.update("abc");
    EXPECT_EQ(hex(digest.finish()), c.digestOfAbc);
  }
}

TEST(MessageDigest, UnknownNamesAreRefused) {
  for (const std::string name : {"SHA-999", "", "SHA-1 "}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(test_support::throwsWithMessage<NoSuchAlgorithmError>(
        [&] { MessageDigest digest(name); }, name + " MessageDigest not available"));
  }
  // A NUL would end the name the library sees.
  EXPECT_THROW(MessageDigest(std::string("SHA-1\0x", 7)), NoSuchAlgorithmError);
}

// A digest taken while the process exits, after the exit handlers the crypto library
// would have registered had run: what a pool thread still hashing at exit meets.
TEST(MessageDigestDeathTest, DigestsStillWorkWhileTheProcessExits) {
  EXPECT_EXIT(
      {
        std::atexit([] {
          bool right = false;
          try {
            MessageDigest sha1("SHA-1");
            sha1.update(std::string_view("abc"));
            right = hex(sha1.finish()) == "a9993e364706816aba3e25717850c26c9cd0d89d";
          } catch (...) {
          }
          std::_Exit(right ? 3 : 4);
        });
        // The library is set up after the handler above, so its own handlers run first.
        MessageDigest first("SHA-256");
        first.update(std::string_view("x"));
        (void)first.finish();
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace platform
