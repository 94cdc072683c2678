#include "kelv/api/value_codecs.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv::api {
namespace {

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
    EXPECT_THROW(base64Decode(text), CodecError);
  }
}

TEST(FileUri, PathsBothWays) {
  const struct {
    std::string path;
    std::string uri;
  } cases[] = {
      {"/", "file:///"},
      {"/tmp/x", "file:///tmp/x"},
      {"/a b/c%d", "file:///a%20b/c%25d"},
      {"/q?#[]", "file:///q%3F%23%5B%5D"},
      {"/k=v;x@y:z", "file:///k=v;x@y:z"},
      {"/\xc3\xa9", "file:///%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileUriOf(c.path), c.uri);
    EXPECT_EQ(pathOfFileUri(c.uri).native(), c.path);
  }
  EXPECT_EQ(pathOfFileUri("file:/tmp/x").native(), "/tmp/x");
  EXPECT_EQ(pathOfFileUri("FILE:///tmp/%c3%a9").native(), "/tmp/\xc3\xa9");
  EXPECT_EQ(fileUriOf("rel"), fileUriOf(std::filesystem::current_path() / "rel"));
}

TEST(FileUri, MalformedOrForeignUrisFail) {
  for (const char* uri : {"", "/tmp/x", "tmp/x", ":x", "http://h/x", "file://host/x", "file:x",
                          "file:", "file:///a b", "file:///a%2", "file:///a%zz", "file:///a?q",
                          "file:///a#f", "file:///a%00b", "file:///a\\b"}) {
    SCOPED_TRACE(uri);
    EXPECT_THROW(pathOfFileUri(uri), CodecError);
  }
}

}  // namespace
}  // namespace kelv::api
