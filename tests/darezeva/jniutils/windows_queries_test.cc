/*
 * Checks how the text answers of a native Windows bridge become terminal sizes, variable values
 * and folder paths, or exceptions. Two table tests hand literal answers straight to the parsers.
 * The fixture test installs a fake bridge through NativeApi::set, calls the public queries and
 * then checks which names and ids reached the fake. That instance is shared by the whole process,
 * so it has to be set before a query and cleared after the test.
 */
#include "darezeva/jniutils/windows_queries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "darezeva/jniutils/native_api.h"
#include "platform/io_error.h"
#include "tests/support/expect_error.h"

namespace darezeva::jniutils {
namespace {

// A bridge that answers from fixed texts and records the names it is asked for.
class FixedBridge final : public NativeApi {
 public:
  ByteString DeleteUserEnvironmentVariable(const ByteString&) override { return {}; }
  std::string GetKnownFolderPath(const std::string& id) override {
    folderIds.push_back(id);
    return folder;
  }
  std::string GetModuleFileName() override { return ""; }
  std::optional<ByteString> GetUserEnvironmentVariable(const ByteString& name) override {
    variableNames.push_back(name);
    return variable;
  }
  ByteString SetUserEnvironmentVariable(const ByteString&, const ByteString&) override {
    return {};
  }
  std::string enableAnsiOutput() override { return ""; }
  std::string terminalSize() override { return size; }

  std::string folder;
  std::optional<ByteString> variable;
  std::string size;
  std::vector<std::string> folderIds;
  std::vector<ByteString> variableNames;
};

// Installs a FixedBridge as the process-wide instance for one test.
class WindowsQueries : public ::testing::Test {
 protected:
  void SetUp() override { NativeApi::set(bridge_); }
  // Without this reset, a later test in the same process would still reach this test's bridge.
  void TearDown() override { NativeApi::set(nullptr); }
  std::shared_ptr<FixedBridge> bridge_ = std::make_shared<FixedBridge>();
};

TEST(WindowsAnsiTerminal, AnswersTable) {
  EXPECT_EQ(WindowsAnsiTerminal::parseTerminalSize("120:30"), (TerminalSize{120, 30}));
  // Signs are accepted and the range is not checked, so a negative height passes through.
  EXPECT_EQ(WindowsAnsiTerminal::parseTerminalSize("+80:-25"), (TerminalSize{80, -25}));
  // The "error:" prefix has to be recognised before the split at the colon, or this would fail as
  // the malformed number "error".
  EXPECT_THROW_MESSAGE((void)WindowsAnsiTerminal::parseTerminalSize("error:no console"),
                       platform::IoError, "Error getting terminal size: no console");
  EXPECT_THROW_MESSAGE((void)WindowsAnsiTerminal::parseTerminalSize("error:"), platform::IoError,
                       "Error getting terminal size: ");
  EXPECT_THROW_MESSAGE((void)WindowsAnsiTerminal::parseTerminalSize("12030"), std::runtime_error,
                       "Unexpected output from native method: '12030'");
  // The split is at the first colon: 80 is the width and the whole rest, "25:1", is read as the
  // height.
  EXPECT_THROW_MESSAGE((void)WindowsAnsiTerminal::parseTerminalSize("80:25:1"), NumberFormatError,
                       "For input string: \"25:1\"");
  EXPECT_THROW_MESSAGE((void)WindowsAnsiTerminal::parseTerminalSize(" 80:25"), NumberFormatError,
                       "For input string: \" 80\"");
  EXPECT_THROW_MESSAGE((void)WindowsAnsiTerminal::parseTerminalSize("80:"), NumberFormatError,
                       "For input string: \"\"");
  // 2147483648 is one more than a signed 32-bit integer holds; it is reported, not wrapped.
  EXPECT_THROW_MESSAGE((void)WindowsAnsiTerminal::parseTerminalSize("80:2147483648"),
                       NumberFormatError, "For input string: \"2147483648\"");
}

TEST(WindowsEnvironmentVariables, AnswersTable) {
  EXPECT_EQ(WindowsEnvironmentVariables::parseAnswer("PATH", std::nullopt), std::nullopt);
  // The first character is a tag: "O" precedes a value and "E" an error text, while nullopt means
  // the variable is not set.
  EXPECT_EQ(WindowsEnvironmentVariables::parseAnswer("PATH", "OC:\\bin;D:\\x"), "C:\\bin;D:\\x");
  EXPECT_EQ(WindowsEnvironmentVariables::parseAnswer("PATH", "O"), "");
  // An unknown tag is dropped like "O", and as a whole character, although this one takes two
  // bytes in UTF-8.
  EXPECT_EQ(WindowsEnvironmentVariables::parseAnswer("PATH", "\u00e9value"), "value");
  EXPECT_THROW_MESSAGE((void)WindowsEnvironmentVariables::parseAnswer("PATH", "Eaccess denied"),
                       platform::IoError,
                       "Error getting user environment variable PATH: access denied");
  EXPECT_THROW_MESSAGE((void)WindowsEnvironmentVariables::parseAnswer("PATH", ""),
                       std::runtime_error, "Unexpected output from native method: ''");
}

TEST_F(WindowsQueries, GoThroughTheProcessWideInstance) {
  bridge_->size = "100:40";
  EXPECT_EQ(WindowsAnsiTerminal::terminalSize(), (TerminalSize{100, 40}));

  // The zero bytes end the native string and must not show up in the value.
  bridge_->variable = ByteString{'O', 'v', 0, 0};
  EXPECT_EQ(WindowsEnvironmentVariables::get("PATH"), "v");
  // This has to precede the second get, which records another name.
  EXPECT_EQ(bridge_->variableNames, std::vector<ByteString>{CString::toC("PATH")});
  bridge_->variable.reset();
  EXPECT_EQ(WindowsEnvironmentVariables::get("PATH"), std::nullopt);

  // An empty path is passed on as an answer, not turned into an error.
  bridge_->folder = "";
  EXPECT_EQ(WindowsKnownFolders::knownFolderPath("{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}"), "");
  bridge_->folder = "C:\\Users\\u\\AppData\\Roaming";
  EXPECT_EQ(WindowsKnownFolders::knownFolderPath("x"), "C:\\Users\\u\\AppData\\Roaming");
  EXPECT_EQ(bridge_->folderIds,
            (std::vector<std::string>{"{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}", "x"}));
}

}  // namespace
}  // namespace darezeva::jniutils
