/*
 * Checks the conversion between text and zero-terminated UTF-8 bytes in both directions, and the
 * printed form, hash and equality of TerminalSize.
 */
#include "darezeva/jniutils/c_string.h"

#include <gtest/gtest.h>

#include <string>

#include "darezeva/jniutils/terminal_size.h"

namespace darezeva::jniutils {
namespace {

TEST(CString, ToCAppendsOneZeroByteToTheUtf8Bytes) {
  EXPECT_EQ(CString::toC("PATH"), (ByteString{'P', 'A', 'T', 'H', 0}));
  EXPECT_EQ(CString::toC(""), ByteString{0});
  EXPECT_EQ(CString::toC("\u00e9"), (ByteString{0xc3, 0xa9, 0}));
}

TEST(CString, FromCDropsEveryTrailingZeroAndRepairsUtf8) {
  EXPECT_EQ(CString::fromC(std::nullopt), std::nullopt);
  EXPECT_EQ(CString::fromC(ByteString{}), "");
  EXPECT_EQ(CString::fromC(ByteString{'a', 'b', 0, 0, 0}), "ab");
  // Only zeros at the end are dropped. The length 3 is spelled out because the literal would
  // otherwise stop at its inner zero.
  EXPECT_EQ(CString::fromC(ByteString{'a', 0, 'b', 0}), std::string("a\0b", 3));
  EXPECT_EQ(CString::fromC(ByteString{0, 0}), "");
  // 0xff is never valid in UTF-8 and 0xc3 lacks its second byte, so each becomes one replacement
  // character.
  EXPECT_EQ(CString::fromC(ByteString{'x', 0xff, 0xc3, 0}), "x\uFFFD\uFFFD");
  EXPECT_EQ(CString::fromC(CString::toC("C:\\Users\\J\u00fcrgen")), "C:\\Users\\J\u00fcrgen");
}

TEST(TerminalSize, RecordForms) {
  const TerminalSize size{120, 30};
  EXPECT_EQ(size.toString(), "TerminalSize{width=120, height=30}");
  EXPECT_EQ(size.hashCode(), 31 * (31 + 120) + 30);
  // The sum exceeds 32 signed bits, so it is formed unsigned and wraps to -2147482719.
  EXPECT_EQ((TerminalSize{-1, 2147483647}).hashCode(),
            static_cast<std::int32_t>(31u * 30u + 2147483647u));
  EXPECT_EQ(size, (TerminalSize{120, 30}));
  EXPECT_NE(size, (TerminalSize{30, 120}));
}

}  // namespace
}  // namespace darezeva::jniutils
