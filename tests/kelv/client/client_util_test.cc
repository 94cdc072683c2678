/*
 * These tests pin down two inputs of the client: the properties the user set, and the lines of an
 * options file. Property tests fill a local `SystemProperties` table and compare the whole
 * returned map, so a name wrongly kept fails as surely as one wrongly dropped. Options tests write
 * raw bytes to a file in a fresh temporary folder and read them back with a given set of
 * environment variables.
 */
#include "kelv/client/client_util.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/system_properties.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::client {
namespace {

using Props = std::map<std::string, std::string>;

TEST(GetUserSetProperties, KeepsOnlyNamesOutsideTheExcludedSegments) {
  platform::SystemProperties props;
  // The text before the first dot decides: `java`, `java.` and `user..x` all have an excluded
  // first segment, whatever follows it.
  for (const char* name :
       {"java.version", "os.name", "user.home", "file.encoding", "sun.jnu.encoding", "jdk.debug",
        "line.separator", "path.separator", "native.encoding", "java", "java.", "user..x"}) {
    props.set(name, "platform");
  }
  // Near misses that must survive. `javaa` and `jdkx.y` merely begin with an excluded word,
  // `Java.x` and `OS.name` differ in case, and `...` and the empty name have an empty first
  // segment.
  const Props userSet = {
      {"kelv.debug", "1"}, {"javax.net.ssl", "a"}, {"Java.x", "b"}, {".hidden", "c"},
      {"javaa", "d"},      {"jdkx.y", "e"},        {"...", "f"},    {"", "g"},
      {"kelv", "h"},       {"OS.name", "i"}};
  for (const auto& [k, v] : userSet) props.set(k, v);
  EXPECT_EQ(ClientUtil::getUserSetProperties(props), userSet);
}

TEST(GetUserSetProperties, ReadsTheTableAsItIsNow) {
  platform::SystemProperties props;
  props.set("kelv.a", "1");
  EXPECT_EQ(ClientUtil::getUserSetProperties(props), (Props{{"kelv.a", "1"}}));
  props.set("kelv.a", "2");
  props.set("kelv.b", "3");
  EXPECT_EQ(ClientUtil::getUserSetProperties(props), (Props{{"kelv.a", "2"}, {"kelv.b", "3"}}));
}

class OptsFileTest : public ::testing::Test {
 protected:
  std::vector<std::string> read(std::string_view bytes, const constants::EnvVars& vars = {}) {
    test_support::writeFile(path(), bytes);
    return ClientUtil::readOptsFileLines(path(), vars);
  }
  std::filesystem::path path() const { return dir_.path() / ".kelv-jvm-opts"; }

  test_support::ScopedTempDir dir_;
};

TEST_F(OptsFileTest, OneValuePerLine) {
  const constants::EnvVars vars = {{"HOME", "/home/u"}};
  using V = std::vector<std::string>;
  struct Case {
    std::string bytes;
    V values;
  };
  // Blank lines and comments are recognised after leading space, yet kept lines retain their
  // spaces. A lone CR, NEL, LS and PS each end a line too. Literals such as `\x85` and `b` are
  // split because a hex escape would otherwise swallow the following letter.
  const Case cases[] = {
      {"# comment\n\n  -Xss4m  \n$HOME/x\n", {"  -Xss4m  ", "/home/u/x"}},
      {"# comment\r\n\r\n  -Xss4m  \r\n$HOME/x\r\n", {"  -Xss4m  ", "/home/u/x"}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"a\xC2\x85"
       "b\xE2\x80\xA8"
       "c\xE2\x80\xA9"
       "d",
       {"a", "b", "c", "d"}},
      {"   #x", {}},
      {"\t \n \x0b\n", {}},
      {"-Dx=a # not a comment", {"-Dx=a # not a comment"}},
      {"-Xmx4g -Xss4m", {"-Xmx4g -Xss4m"}},
      {"$$HOME", {"$HOME"}},
      {"", {}},
      // bytes that are not UTF-8 end the file there
      {"a\nb\xFF"
       "c\nd\n",
       {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(read(c.bytes, vars), c.values);
  }
}

TEST_F(OptsFileTest, MissingFileOrFolderGivesNoValues) {
  EXPECT_TRUE(ClientUtil::readOptsFileLines(dir_.path() / "absent", {}).empty());
  // Here the path is the folder itself, which exists but has no lines to read.
  EXPECT_TRUE(ClientUtil::readOptsFileLines(dir_.path(), {}).empty());
}

TEST_F(OptsFileTest, MissingVariableFails) {
  // The valid first line does not save the call: one unknown variable fails the whole read.
  EXPECT_THROW_MESSAGE((void)read("ok\n$NOPE\n"), std::invalid_argument,
                       "Cannot interpolate missing env var 'NOPE'");
}

}  // namespace
}  // namespace kelv::client
