/*
 * Checks that a content type is told from leading bytes, first over in-memory strings and then
 * over a stream. The signatures are mostly short literals, but tar samples come from tarHeader,
 * since a tar block without the magic is accepted only when its checksum fits. The stream test
 * also pins how much input detection consumes.
 */
#include "darezeva/cache/content_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_stream.h"

namespace darezeva::cache {
namespace {

std::string detect(const std::string& bytes) {
  return ContentTypeDetector::detect(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

// A tar header block for `name`, with or without the POSIX magic.
std::string tarHeader(const std::string& name, bool magic) {
  std::string block(512, '\0');
  block.replace(0, name.size(), name);
  block.replace(100, 7, "0000644");
  block.replace(124, 11, "00000000000");
  block.replace(136, 11, "13500000000");
  block[156] = '0';
  if (magic) block.replace(257, 6, std::string("ustar\0", 6));
  // The tar checksum counts its own field as eight spaces, so these go in after every other field
  // and before the sum.
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum);
  block.replace(148, 7, std::string(field, 6) + '\0');
  return block;
}

TEST(ContentTypeDetector, NamesTheFormatsByTheirFirstBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::string bytes;
    std::string type;
  };
  std::string badSum = tarHeader("old", false);
  // Changed after the sum was stored: 'o' (111) becomes 'x' (120), so the bytes now add up to 9
  // more than the field says.
  badSum[0] = 'x';
  // The s suffix keeps zero bytes that would otherwise end the string early.
  const std::vector<Case> cases = {
      {"gzip", "\x1f\x8b\x08\0\0\0\0\0"s, "application/gzip"},
      {"xz",
       "\xfd"
       "7zXZ\0\0\x04"s,
       "application/x-xz"},
      {"bzip2", "BZh91AY&SY", "application/x-bzip2"},
      {"zstd", "\x28\xb5\x2f\xfd\x04"s, "application/zstd"},
      {"zip", "PK\x03\x04\x14\0"s, "application/zip"},
      {"empty zip", "PK\x05\x06"s + std::string(18, '\0'), "application/zip"},
      {"ar", "!<arch>\ndebian-binary   ", "application/x-archive"},
      {"posix tar", tarHeader("jdk/", true), "application/x-tar"},
      {"old tar", tarHeader("old", false), "application/x-tar"},
      {"wrong checksum", badSum, "application/octet-stream"},
      {"zero block", std::string(512, '\0'), "application/octet-stream"},
      {"short tar", tarHeader("jdk/", true).substr(0, 300), "application/octet-stream"},
      {"text", "<html></html>", "application/octet-stream"},
      {"one gzip byte", "\x1f", "application/octet-stream"},
      {"nothing", "", "application/x-empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect(c.bytes), c.type);
  }
}

TEST(ContentTypeDetector, ReadsOnlyTheHeadOfAStream) {
  platform::StringInputStream in(tarHeader("jdk/", true) + "rest of the archive");
  EXPECT_EQ(ContentTypeDetector::detect(in), "application/x-tar");
  // The header block is 512 bytes, so detection must have taken exactly those.
  EXPECT_EQ(in.readByte(), 'r');
}

}  // namespace
}  // namespace darezeva::cache
