/*
 * Checks reading streams to their end and feeding them to a digest in pieces. A scripted in-memory
 * stream stands in for real input; it notes the size of each non-empty read, can fail part way and
 * reports its own destruction through a flag. The contents are generated, and digests are compared
 * with one computed in a single call over the same bytes.
 */
#include "darezeva/cache/internal/file_util.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/io_error.h"

namespace darezeva::cache::internal {
namespace {

// Serves `content` in reads of at most `chunk` bytes, records the counts it returned,
// fails once `failAfter` bytes are served, and tells when it is destroyed.
class ScriptedStream final : public platform::InputStream {
 public:
  ScriptedStream(std::string content, bool* destroyed = nullptr,
                 std::size_t failAfter = std::string::npos)
      : content_(std::move(content)), destroyed_(destroyed), failAfter_(failAfter) {}
  ~ScriptedStream() override {
    if (destroyed_) *destroyed_ = true;
  }
  std::size_t read(std::span<std::byte> buffer) override {
    // Checked before copying, so a read that starts below the limit is served in full even if it
    // crosses it, and the following read throws.
    if (pos_ >= failAfter_) throw platform::IoError("read failed", 5);
    const std::size_t n = std::min(buffer.size(), content_.size() - pos_);
    std::memcpy(buffer.data(), content_.data() + pos_, n);
    pos_ += n;
    // The empty read that marks the end is not recorded.
    if (n > 0) counts.push_back(n);
    return n;
  }

  std::vector<std::size_t> counts;

 private:
  std::string content_;
  bool* destroyed_;
  std::size_t failAfter_;
  std::size_t pos_ = 0;
};

std::string patterned(std::size_t size) {
  std::string s(size, '\0');
  // The product alone repeats every 256 bytes, so blocks of 16384 would all look alike. The added
  // quotient shifts the value by 65 or 66 from one such block to the next, which makes a repeated
  // or swapped block visible.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

std::vector<unsigned char> sha1(const std::string& bytes) {
  std::vector<unsigned char> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha1(), nullptr);
  // The buffer has room for the largest digest and is cut to the length actually written.
  out.resize(length);
  return out;
}

TEST(FileUtil, ReadsAStreamToItsEnd) {
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{16384}, std::size_t{40000}}) {
    SCOPED_TRACE(size);
    const std::string content = patterned(size);
    ScriptedStream stream(content);
    EXPECT_EQ(FileUtil::readFullyUnsafe(stream), content);
  }
}

TEST(FileUtil, ReadFullyClosesTheStreamWhateverHappens) {
  bool destroyed = false;
  const std::string content = patterned(20000);
  EXPECT_EQ(
      FileUtil::readFully([&] { return std::make_unique<ScriptedStream>(content, &destroyed); }),
      content);
  EXPECT_TRUE(destroyed);

  destroyed = false;
  // Reaching the end of 20000 bytes needs a read that starts at or after 16384, and that one
  // throws.
  EXPECT_THROW((void)FileUtil::readFully(
                   [&] { return std::make_unique<ScriptedStream>(content, &destroyed, 16384); }),
               platform::IoError);
  EXPECT_TRUE(destroyed);

  EXPECT_THROW((void)FileUtil::readFully([]() -> std::unique_ptr<platform::InputStream> {
                 throw platform::IoError("no file", 2);
               }),
               platform::IoError);
}

TEST(FileUtil, WithContentFeedsTheDigestChunkByChunk) {
  const std::string content = patterned(20000);
  ScriptedStream stream(content);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  ASSERT_EQ(EVP_DigestInit_ex(md.get(), EVP_sha1(), nullptr), 1);
  FileUtil::withContent(stream, FileUtil::UpdateDigest(md.get()), 16384);
  // 20000 bytes through a 16384 byte buffer leave 3616 for the second read.
  EXPECT_EQ(stream.counts, (std::vector<std::size_t>{16384, 3616}));
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  ASSERT_EQ(EVP_DigestFinal_ex(md.get(), digest.data(), &length), 1);
  digest.resize(length);
  EXPECT_EQ(digest, sha1(content));
}

TEST(FileUtil, WithContentRefusesABufferWithoutRoom) {
  ScriptedStream stream("abc");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  ASSERT_EQ(EVP_DigestInit_ex(md.get(), EVP_sha1(), nullptr), 1);
  // An empty buffer could only yield reads of zero bytes, which look the same as the end of the
  // stream, so the size must be positive.
  for (int size : {0, -1}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(FileUtil::withContent(stream, FileUtil::UpdateDigest(md.get()), size),
                 std::invalid_argument);
  }
}

}  // namespace
}  // namespace darezeva::cache::internal
