/*
 * Decodes the output of the gzip and xz command-line tools and compares it with the source text.
 * The fixture writes the source files, compress turns one into compressed bytes, and readAll
 * drains a decoder over them with chosen buffer sizes. The failure tests rely on that full drain,
 * because some damage shows only at the end of the data.
 */
#include "darezeva/cache/decompressing_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/darezeva/cache/archive_fixtures.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

// Counts how often it is read, to show that nothing is read before the caller reads.
class CountingStream final : public platform::InputStream {
 public:
  CountingStream(std::string bytes, int& reads) : in_(std::move(bytes)), reads_(reads) {}
  std::size_t read(std::span<std::byte> buffer) override {
    ++reads_;
    return in_.read(buffer);
  }

 private:
  platform::StringInputStream in_;
  // A reference, because the decoder owns this stream while the test still has to see the count;
  // the counter must outlive both.
  int& reads_;
};

// inputBufferSize sets the decoder's buffer for compressed bytes, chunk the size of each read by
// the caller. A read of zero bytes ends the loop.
template <class Stream>
std::string readAll(std::string compressed, std::size_t inputBufferSize, std::size_t chunk) {
  Stream in(std::make_unique<platform::StringInputStream>(std::move(compressed)), inputBufferSize);
  std::string out;
  std::vector<std::byte> buffer(chunk);
  while (const std::size_t n = in.read(buffer))
    out.append(reinterpret_cast<char*>(buffer.data()), n);
  return out;
}

class DecompressingStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TOOLS("gzip", "xz");
    // Comes to 48,890 bytes, so even a 16384-byte chunk needs at least three reads.
    for (int i = 0; i < 5000; ++i) content_ += "line " + std::to_string(i) + "\n";
    test_support::writeFile(tmp_.path() / "content", content_);
    test_support::writeFile(tmp_.path() / "tail", "tail");
  }
  std::string compress(const char* tool, const char* file = "content") const {
    return testing::runTool({tool, "-c", (tmp_.path() / file).string()});
  }

  test_support::ScopedTempDir tmp_;
  std::string content_;
};

TEST_F(DecompressingStreamTest, GzipAndXzDecodeWhateverTheBufferSizes) {
  for (const auto& [input, chunk] :
       {std::pair<std::size_t, std::size_t>{1, 1}, {7, 3}, {16384, 16384}, {100000, 1}}) {
    SCOPED_TRACE(std::to_string(input) + "/" + std::to_string(chunk));
    EXPECT_EQ(readAll<GzipInputStream>(compress("gzip"), input, chunk), content_);
    EXPECT_EQ(readAll<XzInputStream>(compress("xz"), input, chunk), content_);
  }
}

TEST_F(DecompressingStreamTest, GzipReadsEveryMemberAndIgnoresTrailingBytes) {
  const std::string twoMembers = compress("gzip") + compress("gzip", "tail");
  // With 5-byte input, the second member's header, at least 10 bytes long, cannot arrive in one
  // refill.
  EXPECT_EQ(readAll<GzipInputStream>(twoMembers, 5, 100), content_ + "tail");
  EXPECT_EQ(readAll<GzipInputStream>(compress("gzip") + std::string(512, '\0'), 16384, 4096),
            content_);
  // A lone first magic byte after a complete member counts as trailing data, not as a truncated
  // member.
  EXPECT_EQ(readAll<GzipInputStream>(compress("gzip") + "\x1f", 16384, 4096), content_);
}

TEST_F(DecompressingStreamTest, XzReadsTheFirstStreamOnly) {
  EXPECT_EQ(readAll<XzInputStream>(compress("xz") + compress("xz", "tail"), 5, 100), content_);
}

TEST_F(DecompressingStreamTest, NothingIsReadBeforeTheCallerReads) {
  // Both decoders share this counter, so zero shows that neither constructor touched its source.
  int reads = 0;
  GzipInputStream gzip(std::make_unique<CountingStream>(compress("gzip"), reads));
  XzInputStream xz(std::make_unique<CountingStream>(compress("xz"), reads));
  EXPECT_EQ(reads, 0);
  std::byte b[1];
  EXPECT_EQ(gzip.read(b), 1u);
  EXPECT_GT(reads, 0);
}

TEST_F(DecompressingStreamTest, DamagedDataIsAFormatErrorAndCutDataATruncation) {
  const std::string gz = compress("gzip");
  const std::string xz = compress("xz");
  std::string badCrc = gz;
  // The gzip trailer is a 4-byte CRC and a 4-byte length, so this hits the third CRC byte and
  // leaves the compressed data intact.
  badCrc[badCrc.size() - 6] ^= 0x55;
  std::string badData = xz;
  badData[badData.size() / 2] ^= 0x55;

  EXPECT_THROW(readAll<GzipInputStream>("not gzip at all", 16384, 100), DataFormatError);
  EXPECT_THROW(readAll<GzipInputStream>(badCrc, 16384, 100), DataFormatError);
  EXPECT_THROW(readAll<GzipInputStream>(gz.substr(0, gz.size() / 2), 16384, 100),
               TruncatedDataError);
  // Only the last trailer byte is missing: the whole content can be decoded, yet the end must
  // still be reported as truncated.
  EXPECT_THROW(readAll<GzipInputStream>(gz.substr(0, gz.size() - 1), 16384, 100),
               TruncatedDataError);
  // Empty input is a truncation too, not an empty result.
  EXPECT_THROW(readAll<GzipInputStream>("", 16384, 100), TruncatedDataError);

  EXPECT_THROW(readAll<XzInputStream>(gz, 16384, 100), DataFormatError);
  EXPECT_THROW(readAll<XzInputStream>(badData, 16384, 100), DataFormatError);
  EXPECT_THROW(readAll<XzInputStream>(xz.substr(0, xz.size() / 2), 16384, 100), TruncatedDataError);
  EXPECT_THROW(readAll<XzInputStream>("", 16384, 100), TruncatedDataError);
}

}  // namespace
}  // namespace darezeva::cache
