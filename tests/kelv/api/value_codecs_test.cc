#include "kelv/api/value_codecs.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv::api {
namespace {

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
