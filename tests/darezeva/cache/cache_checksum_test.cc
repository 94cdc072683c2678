/*
 * Covers the reading of checksum files, from raw digest bytes to text in several layouts, and the
 * choice of checksum types to verify. Content of 16 or 20 bytes is taken as a binary digest; other
 * content goes through text passes that look at whole lines first, then at tokens, then at joined
 * groups. Results are numbers, so expected values are written in hexadecimal without leading
 * zeros. The small helpers at the top turn one known digest into the layouts under test.
 */
#include "darezeva/cache/cache_checksum.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace darezeva::cache {
namespace {

// The SHA-1 and the MD5 of "abc".
constexpr std::string_view kSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr std::string_view kMd5 = "900150983cd24fb0d6963f7d28e17f72";

std::string binary(std::string_view hex) {
  std::string out;
  // Two digits make one byte, so "a9" becomes the byte 169. An odd last digit would be left out.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string groups(std::string_view hex, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += size) {
    if (!out.empty()) out += ' ';
    // substr stops at the end of the text, so the last group may be shorter than the others.
    out += hex.substr(i, size);
  }
  return out;
}

TEST(CacheChecksum, ChecksumFileFormats) {
  const std::string sha1(kSha1);
  const std::string sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string sha512(128, 'e');
  struct Case {
    std::string name;
    std::string content;
    std::optional<std::string> value;
  };
  // The length is judged on the digits as written, the value on the number they form. "00" plus 38
  // digits is accepted as 40 digits, yet hex() returns only the 38. The Arabic-Indic zero and one
  // take two bytes each but count as one digit each, so that row yields "1" and the remaining 38
  // digits.
  const std::vector<Case> cases = {
      {"bare value", sha1, sha1},
      {"bare value with a line end", sha1 + "\n", sha1},
      {"upper case", upper(sha1) + "\r\n", sha1},
      {"MD5 length", std::string(kMd5), std::string(kMd5)},
      {"SHA-256 length", sha256 + "\n", sha256},
      {"SHA-512 length", sha512, sha512},
      {"blank line first", "\n\n" + sha1 + "\n", sha1},
      {"value, two blanks and a name", sha1 + "  lib-1.0.jar\n", sha1},
      {"binary-mode name", sha1 + " *lib-1.0.jar\n", sha1},
      {"tab before the name", sha1 + "\tlib-1.0.jar", sha1},
      {"algorithm, name and value", "SHA1 (lib-1.0.jar) = " + upper(sha1) + "\n", sha1},
      {"value in groups of four", groups(sha1, 4) + "\n", sha1},
      {"groups of eight and a name", groups(sha1, 8) + " lib-1.0.jar\n", sha1},
      {"lines ended by carriage returns", "junk\r" + sha1 + "\r", sha1},
      {"first accepted line wins", std::string(kMd5) + "\n" + sha1 + "\n", std::string(kMd5)},
      {"leading zeros dropped", "00" + sha1.substr(2), sha1.substr(2)},
      {"Arabic-Indic digits count as digits", "\u0660\u0661" + sha1.substr(2),
       "1" + sha1.substr(2)},
      {"empty", "", std::nullopt},
      {"only a line end", "\n", std::nullopt},
      {"39 digits", sha1.substr(1), std::nullopt},
      {"41 digits", sha1 + "0", std::nullopt},
      {"a letter past f", "g" + sha1.substr(1), std::nullopt},
      {"a name alone", "lib-1.0.jar\n", std::nullopt},
      {"malformed UTF-8", "\xff\xfe" + sha1.substr(2) + "\x80", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ChecksumValue> value = CacheChecksum::parseRawChecksum(c.content);
    // Stops here when only one side has a value, so the dereference of c.value below cannot hit an
    // empty optional.
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(value->hex(), *c.value);
    }
  }
}

TEST(CacheChecksum, SixteenAndTwentyBytesAreAlwaysRawDigests) {
  EXPECT_EQ(CacheChecksum::parseRawChecksum(binary(kSha1))->hex(), kSha1);
  EXPECT_EQ(CacheChecksum::parseRawChecksum(binary(kMd5))->hex(), kMd5);
  // 19 characters and a line feed: 20 bytes, read as a number, not as text.
  const std::string text = "0123456789abcdef012\n";
  EXPECT_EQ(CacheChecksum::parseRawChecksum(text)->hex(), ChecksumValue::fromBytes(text).hex());
  // These are the character codes, not the digits the text spells: '0' is byte 30, '1' is 31, and
  // the line feed closes the number as 0a.
  EXPECT_EQ(ChecksumValue::fromBytes(text).hex(), "303132333435363738396162636465663031320a");
  // A first byte of 128 or more gives a positive number equal to the hexadecimal form.
  const std::string high = binary("ff" + std::string(kSha1.substr(2)));
  EXPECT_EQ(CacheChecksum::parseRawChecksum(high),
            CacheChecksum::parseRawChecksum("FF" + std::string(kSha1.substr(2))));
}

TEST(CacheChecksum, ValuesCompareAsNumbers) {
  // The explicit length 3 is needed because the string constructor would otherwise stop at the
  // first NUL. Bytes 0, 0, 1 form the number 1, so the leading zero bytes vanish from the text.
  EXPECT_EQ(ChecksumValue::fromBytes(std::string("\0\0\x01", 3)).hex(), "1");
  EXPECT_EQ(ChecksumValue::fromBytes("").hex(), "0");
  // Twenty zero bytes and forty zero digits reach the same number by the binary and the text path,
  // and must compare equal.
  EXPECT_EQ(ChecksumValue::fromBytes(std::string(20, '\0')),
            *CacheChecksum::parseRawChecksum(std::string(40, '0')));
  EXPECT_NE(*CacheChecksum::parseRawChecksum(std::string(kSha1)),
            *CacheChecksum::parseRawChecksum(std::string(kMd5)));
}

TEST(CacheChecksum, ThePassesTakeCandidatesInOrder) {
  const std::string sha1(kSha1);
  // The whole-line pass removes blanks inside a line; the token pass does not join.
  const std::vector<std::string> grouped = {groups(sha1, 5)};
  EXPECT_EQ(CacheChecksum::parseChecksumLine(grouped)->hex(), sha1);
  const std::vector<std::string> named = {sha1 + "  lib.jar"};
  // With its blanks removed the line ends in "lib.jar", which is not hexadecimal, so only the
  // token pass can find the digest.
  EXPECT_FALSE(CacheChecksum::parseChecksumLine(named));
  EXPECT_EQ(CacheChecksum::parseChecksumAlternative(named)->hex(), sha1);
  // Tokens of every line come before the joined groups of any line.
  const std::vector<std::string> both = {groups(sha1, 8) + " x.jar", std::string(kMd5) + " y"};
  EXPECT_EQ(CacheChecksum::parseChecksumAlternative(both)->hex(), kMd5);
  const std::vector<std::string> candidates = {"zz", std::string(kMd5), sha1};
  // "zz" is passed over as unusable, and of the two valid candidates the earlier one is taken.
  EXPECT_EQ(CacheChecksum::findChecksum(candidates)->hex(), kMd5);
  EXPECT_FALSE(CacheChecksum::findChecksum({}));
}

TEST(CacheChecksum, ActualChecksumsDropEmptyAndRepeatedTypes) {
  const std::vector<std::optional<std::string>> defaults = {"SHA-1", std::nullopt};
  EXPECT_EQ(CacheChecksum::actualChecksums(defaults), std::vector<std::string>{"SHA-1"});
  // First appearances decide the order: SHA-256 and MD5 keep their places, their repeats and the
  // empty entries go, and SHA-1 comes last.
  const std::vector<std::optional<std::string>> mixed = {
      std::nullopt, "SHA-256", "MD5", std::nullopt, "SHA-256", "SHA-1", "MD5"};
  EXPECT_EQ(CacheChecksum::actualChecksums(mixed),
            (std::vector<std::string>{"SHA-256", "MD5", "SHA-1"}));
  EXPECT_TRUE(CacheChecksum::actualChecksums({}).empty());
}

}  // namespace
}  // namespace darezeva::cache
