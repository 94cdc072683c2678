/*
 * Checks the bytes that ClientInitData writes to a stream and the text it prints. Strings, lists
 * and maps are sent with a four-byte big-endian count in front. The fields follow one another in a
 * fixed order without names, so a reader has to take them in that same order.
 */
#include "kelv/client/client_init_data.h"

#include <gtest/gtest.h>

#include <string>

#include "kelv/client/client_wire.h"
#include "platform/byte_stream.h"
#include "platform/io_error.h"

namespace kelv::client {
namespace {

// Takes ints so that values such as 0xFF can be listed without a narrowing error, and keeps zero
// bytes, at which a string made from a C literal would stop.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(ClientInitData, WorkedExampleIsTwentyNineBytes) {
  ClientInitData init(false, "1.0", std::nullopt, {"a"}, {}, {});
  platform::StringOutputStream out;
  init.write(out);
  // The sizes add up as 1 for the flag, 4 + 3 for the version, 4 for the absent Java home, 4 + 4 +
  // 1 for the argument list and 4 + 4 for the two empty maps, which is 29.
  std::string expected = bytes({0x00,                                            // interactive
                                0x00, 0x00, 0x00, 0x03, 0x31, 0x2E, 0x30,        // "1.0"
                                0xFF, 0xFF, 0xFF, 0xFF,                          // no Java home
                                0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,  // one argument
                                0x61,                                            // "a"
                                0x00, 0x00, 0x00, 0x00,                          // env
                                0x00, 0x00, 0x00, 0x00});                        // properties
  EXPECT_EQ(out.text(), expected);
  EXPECT_EQ(out.text().size(), 29u);
  EXPECT_EQ(out.flushCount(), 1);
}

TEST(ClientInitData, EveryFieldInOrderWithMapsInTheirOwnOrder) {
  ClientInitData init(true, "v", std::string("/jh"), {"x", ""}, {{"Z", "1"}, {"A", ""}},
                      {{"k", "é"}});
  platform::StringOutputStream out;
  init.write(out);
  // String lengths are in bytes, so the accented letter counts as 2. Z goes before A because the
  // maps keep the order in which they were given.
  std::string expected =
      bytes({0x01, 0, 0, 0, 1, 'v', 0, 0, 0, 3, '/', 'j', 'h',
             // args: two, "x" and ""
             0, 0, 0, 2, 0, 0, 0, 1, 'x', 0, 0, 0, 0,
             // env in insertion order (not sorted): Z=1, A=""
             0, 0, 0, 2, 0, 0, 0, 1, 'Z', 0, 0, 0, 1, '1', 0, 0, 0, 1, 'A', 0, 0, 0, 0,
             // properties: k=é (two UTF-8 bytes)
             0, 0, 0, 1, 0, 0, 0, 1, 'k', 0, 0, 0, 2, 0xC3, 0xA9});
  EXPECT_EQ(out.text(), expected);
}

TEST(ClientWire, PrimitiveEncodings) {
  struct Case {
    const char* name;
    std::function<void(platform::OutputStream&)> write;
    std::string expected;
  };
  // An absent string has length -1 and no content, while an empty one has length 0; the length is
  // what tells them apart.
  std::vector<Case> cases = {
      {"int 1", [](auto& o) { writeInt(o, 1); }, bytes({0, 0, 0, 1})},
      {"int -1", [](auto& o) { writeInt(o, -1); }, bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"int big", [](auto& o) { writeInt(o, 0x12345678); }, bytes({0x12, 0x34, 0x56, 0x78})},
      {"e acute", [](auto& o) { writeString(o, std::string("\xC3\xA9")); },
       bytes({0, 0, 0, 2, 0xC3, 0xA9})},
      {"empty string", [](auto& o) { writeString(o, std::string()); }, bytes({0, 0, 0, 0})},
      {"absent string", [](auto& o) { writeString(o, std::optional<std::string>()); },
       bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"empty list", [](auto& o) { writeArgs({}, o); }, bytes({0, 0, 0, 0})},
      {"empty map", [](auto& o) { writeMap({}, o); }, bytes({0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::StringOutputStream out;
    c.write(out);
    EXPECT_EQ(out.text(), c.expected);
  }
}

TEST(ClientInitData, WriteErrorsReachTheCaller) {
  ClientInitData init(false, "1.0", std::nullopt, {}, {}, {});
  platform::StringOutputStream out;
  // The stream is told to fail, and write must let the exception through.
  out.failWrites(true);
  EXPECT_THROW(init.write(out), platform::IoError);
}

TEST(ClientInitData, PrintedFormShowsNamesButNotValuesOfEnvironmentAndProperties) {
  ClientInitData init(true, "1.1", std::string("/opt/jdk"), {"compile", "--watch"},
                      {{"TOKEN", "s3cret"}, {"HOME", "/home/u"}}, {{"db.password", "hunter2"}});
  // Map values are replaced by four stars whatever their length, while names and arguments appear
  // as given. Keep the values hidden when the format changes, since printed forms tend to end up
  // in logs.
  EXPECT_EQ(init.toString(),
            "ClientInitData{interactive=true, clientKelvVersion='1.1', "
            "clientJavaVersion='/opt/jdk', args=[compile, --watch], "
            "env={TOKEN=****, HOME=****}, userSpecifiedProperties={db.password=****}}");
  ClientInitData none(false, "1.0", std::nullopt, {}, {}, {});
  EXPECT_EQ(none.toString(),
            "ClientInitData{interactive=false, clientKelvVersion='1.0', clientJavaVersion='null', "
            "args=[], env={}, userSpecifiedProperties={}}");
}

}  // namespace
}  // namespace kelv::client
