/*
 * Checks how Windows folders are looked up by identifier, through a PowerShell script or through
 * the native bridge, and which way a Java runtime version selects. FakeWindows answers from tables
 * for files, folder listings and program output, so the search can be tested on any system. A
 * lookup encodes a script for the identifiers, tries the candidate programs in order until one
 * starts, and turns its output lines into one answer per identifier. The tests compare those
 * answers and, in several cases, the recorded runs, which show the order of the tries. The bridge
 * test installs its own NativeApi and clears it again afterwards.
 */
#include "darezeva/paths/shaded/dirs/impl/windows_power_shell.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "darezeva/jniutils/native_api.h"
#include "darezeva/paths/shaded/dirs/jni/windows_jni.h"
#include "platform/base64.h"
#include "platform/environment.h"
#include "platform/io_error.h"
#include "platform/system_properties.h"
#include "platform/utf16.h"
#include "tests/support/expect_error.h"

namespace darezeva::paths::shaded::dirs::impl {
namespace {

using Answers = std::vector<std::optional<std::string>>;
// The order matters, since answers are matched to identifiers by position.
const std::vector<std::string> kGuids = {"3EB685DB-65F9-4CF6-A03A-E3EF65729F3D",
                                         "F1B32785-6FBA-4FCF-9D55-7B8E7F157091"};

// A Windows machine in a table: which files exist, what folders list, what each program
// prints or whether it fails to start.
class FakeWindows {
 public:
  // The result points back into this object, through the captured this and the addresses of env,
  // props and debug, so the FakeWindows must outlive it.
  PowerShellHost host() {
    PowerShellHost h;
    h.env = &env;
    h.props = &props;
    // Matches the text exactly, including letter case and the kind of slash, so a test must list a
    // path just as the lookup joins it.
    h.exists = [this](const std::string& p) { return files.count(p) > 0; };
    h.listFolder = [this](const std::string& folder) {
      const auto it = folders.find(folder);
      // A folder that is not in the table lists as empty and raises no error.
      return it == folders.end() ? std::vector<std::string>{} : it->second;
    };
    h.run = [this](const std::string& program, const std::vector<std::string>& args) {
      // Noted before the outcome is known, so that a program which fails to start also appears in
      // runs.
      runs.push_back(program);
      lastArgs = args;
      const auto it = outputs.find(program);
      // A path listed in files but not in outputs thus acts as a program that exists and cannot be
      // started.
      if (it == outputs.end()) throw platform::IoError("Cannot run program \"" + program + "\"");
      return it->second;
    };
    h.debug = &debug;
    return h;
  }
  Answers winDirs() { return WindowsPowerShell(host()).winDirs(kGuids); }

  platform::MapEnvironment env;
  platform::SystemProperties props;
  std::set<std::string> files;
  std::map<std::string, std::vector<std::string>> folders;
  std::map<std::string, std::string> outputs;
  std::vector<std::string> runs;
  std::vector<std::string> lastArgs;
  std::ostringstream debug;
};

// Two lines with Windows line ends, one for each identifier in kGuids.
const std::string kOutput = "C:\\Users\\u\\AppData\\Roaming\r\nC:\\Users\\u\\AppData\\Local\r\n";
const Answers kAnswers = {"C:\\Users\\u\\AppData\\Roaming", "C:\\Users\\u\\AppData\\Local"};

std::string decodeUtf16Le(const std::string& base64) {
  const std::vector<std::uint8_t> bytes = platform::base64Decode(base64);
  std::u16string units;
  // Joins the bytes in pairs, low byte first: 0x26 0x00 becomes the unit 0x0026, the "&" that
  // opens the script. The bound i + 1 keeps an odd last byte from being read as half a pair.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return platform::toUtf8(units);
}

TEST(PowerShellScript, FixedPartIsSixHundredCharactersAndJoinsInBase64) {
  // 600 UTF-16 units are 1200 bytes, a multiple of 3, so the fixed part becomes exactly 1600
  // base64 characters without padding. That is what lets a separately encoded second part follow
  // it directly; another length could put padding in the middle.
  EXPECT_EQ(platform::utf16Length(WindowsPowerShell::fixedScript()), 600u);
  EXPECT_TRUE(WindowsPowerShell::fixedScript().starts_with("& {\n"));
  EXPECT_NE(WindowsPowerShell::fixedScript().find("SHGetKnownFolderPath"), std::string::npos);
  EXPECT_TRUE(WindowsPowerShell::fixedScript().ends_with("\n\"@\n"));
  // One call for each identifier, in the order given. The last brace closes the block that the
  // fixed part opens with "& {".
  EXPECT_EQ(WindowsPowerShell::variableScript(kGuids),
            "[Dir]::GetKnownFolderPath(\"3EB685DB-65F9-4CF6-A03A-E3EF65729F3D\")\n"
            "[Dir]::GetKnownFolderPath(\"F1B32785-6FBA-4FCF-9D55-7B8E7F157091\")\n}");
  const std::string encoded = WindowsPowerShell::encodedCommand(kGuids);
  // The encoded text is passed as one command-line argument, so it must not be wrapped into lines.
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
  EXPECT_EQ(decodeUtf16Le(encoded), std::string(WindowsPowerShell::fixedScript()) +
                                        WindowsPowerShell::variableScript(kGuids));
}

TEST(PowerShellScript, OutputLines) {
  EXPECT_EQ(WindowsPowerShell::answers(kOutput, 2), kAnswers);
  // Only a byte order mark at the very start of the output is removed; the one on the second line
  // stays in its answer.
  EXPECT_EQ(WindowsPowerShell::answers("\xEF\xBB\xBFR\n\xEF\xBB\xBFL\n", 2),
            (Answers{"R", "\xEF\xBB\xBFL"}));
  // Too few lines leave the remaining answers without a value, so the result has the requested
  // length even for empty output.
  EXPECT_EQ(WindowsPowerShell::answers("R\n", 2), (Answers{"R", std::nullopt}));
  EXPECT_EQ(WindowsPowerShell::answers("", 2), (Answers{std::nullopt, std::nullopt}));
  // An empty line is an answer of its own, the empty string, and differs from a missing line.
  EXPECT_EQ(WindowsPowerShell::answers("\r\nL", 2), (Answers{"", "L"}));
  // A lone carriage return ends a line too, and lines beyond the requested count are ignored.
  EXPECT_EQ(WindowsPowerShell::answers("R\rL\nextra\n", 2), (Answers{"R", "L"}));
}

TEST(PowerShellLookup, RunsPowerShellFromTheFirstPathFolderThatHasIt) {
  FakeWindows w;
  // The first folder holds neither program and is passed over. In the second both exist, and the
  // single recorded run shows that powershell.exe is tried before pwsh.exe. The variable is
  // spelled PATH here and Path in later tests, and both are found.
  w.env.set("PATH", "C:\\tools;C:\\ps");
  w.files = {"C:\\ps\\powershell.exe", "C:\\ps\\pwsh.exe"};
  w.outputs["C:\\ps\\powershell.exe"] = kOutput;
  EXPECT_EQ(w.winDirs(), kAnswers);
  EXPECT_EQ(w.runs, std::vector<std::string>{"C:\\ps\\powershell.exe"});
  EXPECT_EQ(w.lastArgs, (std::vector<std::string>{"-NoProfile", "-EncodedCommand",
                                                  WindowsPowerShell::encodedCommand(kGuids)}));
  EXPECT_EQ(w.debug.str(), "");
}

TEST(PowerShellLookup, NeverSearchesTheWorkingFolder) {
  FakeWindows w;
  // The empty entry, "." and "tools" depend on the working folder, so they must be skipped
  // although the table has a powershell.exe for each. The network share is the first absolute
  // entry and answers, so D:/ps is not tried.
  w.env.set("Path", ";.;tools;\\\\srv\\share\\ps;D:/ps");
  w.files = {"\\powershell.exe", ".\\powershell.exe", "tools\\powershell.exe",
             "\\\\srv\\share\\ps\\pwsh.exe", "D:/ps\\powershell.exe"};
  w.outputs["D:/ps\\powershell.exe"] = kOutput;
  w.outputs["\\\\srv\\share\\ps\\pwsh.exe"] = "X\nY\n";
  EXPECT_EQ(w.winDirs(), (Answers{"X", "Y"}));
  EXPECT_EQ(w.runs, std::vector<std::string>{"\\\\srv\\share\\ps\\pwsh.exe"});
}

TEST(PowerShellLookup, AProgramThatFailsToStartIsPassedOver) {
  FakeWindows w;
  w.env.set("Path", "C:\\a;C:\\b");
  // The first program is present but has no output entry, so starting it throws, and the search
  // has to move on to the next folder.
  w.files = {"C:\\a\\powershell.exe", "C:\\b\\pwsh.exe"};
  w.outputs["C:\\b\\pwsh.exe"] = kOutput;
  EXPECT_EQ(w.winDirs(), kAnswers);
  EXPECT_EQ(w.runs, (std::vector<std::string>{"C:\\a\\powershell.exe", "C:\\b\\pwsh.exe"}));
}

TEST(PowerShellLookup, FallsBackToTheDefaultLocations) {
  FakeWindows w;  // no Path at all: the fallback comes first
  w.env.set("SystemRoot", "D:\\Win");
  // Two versions are listed but only 8 contains pwsh.exe, so the search has to look into the
  // folders it finds there.
  w.folders["C:\\Program Files\\Powershell"] = {"7", "8"};
  w.files = {"C:\\Program Files\\Powershell\\8\\pwsh.exe"};
  w.outputs["C:\\Program Files\\Powershell\\8\\pwsh.exe"] = kOutput;
  EXPECT_EQ(w.winDirs(), kAnswers);

  FakeWindows onPathFails;
  onPathFails.env.set("Path", "C:\\broken");
  // The program on the path exists but fails to start, which must lead on to the default
  // locations. SystemRoot is unset here, and the system folder is then looked for under
  // C:\Windows.
  onPathFails.files = {"C:\\broken\\powershell.exe",
                       "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"};
  onPathFails.outputs["C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"] = kOutput;
  EXPECT_EQ(onPathFails.winDirs(), kAnswers);
  EXPECT_EQ(
      onPathFails.runs,
      (std::vector<std::string>{"C:\\broken\\powershell.exe",
                                "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"}));
}

TEST(PowerShellLookup, NothingFoundIsAnErrorWithTheSearchAsCause) {
  struct Case {
    std::set<std::string> files;
    std::string cause;
  };
  // The cause tells the two failures apart: without any candidate file it reads "no directories",
  // and with a candidate that does not start it is the error from that start.
  const std::vector<Case> cases = {
      {{}, "no directories"},
      {{"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\pwsh.exe"},
       "Cannot run program \"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\pwsh.exe\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    FakeWindows w;
    w.env.set("Path", "C:\\nothing");
    w.files = c.files;
    try {
      (void)w.winDirs();
      FAIL() << "raised nothing";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(
          e.what(),
          "Couldn't find pwsh.exe or powershell.exe on path or in default system locations");
      try {
        // Throws only if a cause is attached, so the FAIL below is reached when the cause was
        // lost.
        std::rethrow_if_nested(e);
        FAIL() << "no cause";
      } catch (const platform::IoError& cause) {
        EXPECT_EQ(cause.what(), c.cause);
      }
    }
  }
}

TEST(PowerShellLookup, DebugSwitch) {
  struct Case {
    std::optional<std::string> env, prop;
    bool on;
  };
  // The two switches compare differently: the variable counts only as lower-case "true", the
  // property in any letter case. In the last row the variable "True" is not enough, and the
  // property turns the output on.
  const std::vector<Case> cases = {
      {{}, {}, false},    {"true", {}, true}, {"TRUE", {}, false},
      {{}, "TRUE", true}, {{}, "yes", false}, {"True", "true", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("-") + " " + c.prop.value_or("-"));
    FakeWindows w;
    if (c.env) w.env.set("DAREZEVA_DIRECTORIES_POWERSHELL_DEBUG", *c.env);
    if (c.prop) w.props.set("darezeva.directories.powershell-debug", *c.prop);
    w.env.set("Path", "C:\\ps");
    w.files = {"C:\\ps\\powershell.exe"};
    w.outputs["C:\\ps\\powershell.exe"] = kOutput;
    (void)w.winDirs();
    // When on, the whole command is written as one line ending in a newline; when off, nothing is
    // written at all.
    EXPECT_EQ(w.debug.str(),
              c.on ? "Running command C:\\ps\\powershell.exe -NoProfile -EncodedCommand " +
                         WindowsPowerShell::encodedCommand(kGuids) + "\n"
                   : "");
  }
}

// A bridge that answers known folders by identifier.
class FolderBridge final : public jniutils::NativeApi {
 public:
  jniutils::ByteString DeleteUserEnvironmentVariable(const jniutils::ByteString&) override {
    return {};
  }
  // Repeats the identifier as received, so braces added by the caller become visible in the
  // answer. The other overrides exist only because the interface requires them.
  std::string GetKnownFolderPath(const std::string& id) override { return "path of " + id; }
  std::string GetModuleFileName() override { return ""; }
  std::optional<jniutils::ByteString> GetUserEnvironmentVariable(
      const jniutils::ByteString&) override {
    return std::nullopt;
  }
  jniutils::ByteString SetUserEnvironmentVariable(const jniutils::ByteString&,
                                                  const jniutils::ByteString&) override {
    return {};
  }
  std::string enableAnsiOutput() override { return ""; }
  std::string terminalSize() override { return ""; }
};

TEST(NativeBridgeLookup, AsksForEachIdentifierInBraces) {
  jniutils::NativeApi::set(std::make_shared<FolderBridge>());
  EXPECT_EQ(jni::WindowsJni().winDirs(kGuids),
            (Answers{"path of {3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}",
                     "path of {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}"}));
  // The implementation is shared by the whole process, so it is cleared to keep later tests from
  // meeting this fake. A failed EXPECT does not return, so this line still runs after one.
  jniutils::NativeApi::set(nullptr);
}

TEST(NativeBridgeLookup, RuntimeVersionRule) {
  using jni::WindowsJni;
  using jni::WindowsLookup;
  struct Case {
    std::optional<std::string> version;
    WindowsLookup expected;
  };
  // The boundary lies between 21 and 22: "21.0.2" selects the bridge and "22" PowerShell. The
  // older form "1.8.0_402" counts as below 22. An absent version selects the bridge, while text
  // that is no number selects PowerShell.
  const std::vector<Case> cases = {
      {"23.0.1", WindowsLookup::kPowerShell},       {"22", WindowsLookup::kPowerShell},
      {"21.0.2", WindowsLookup::kNativeBridge},     {"1.8.0_402", WindowsLookup::kNativeBridge},
      {std::nullopt, WindowsLookup::kNativeBridge}, {"17", WindowsLookup::kNativeBridge},
      {"abc", WindowsLookup::kPowerShell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.value_or("<absent>"));
    EXPECT_EQ(WindowsJni::jdkAwareLookup(c.version), c.expected);
  }
}

}  // namespace
}  // namespace darezeva::paths::shaded::dirs::impl
