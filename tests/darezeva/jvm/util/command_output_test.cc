/*
 * Runs real shell scripts through CommandOutput and compares what comes back: the printed text on
 * exit code 0, otherwise the exit code as an error. Scripts are written to a temporary folder by
 * the fixture and started by absolute path, except where the search path itself is tested. A
 * program that cannot be started at all is reported by an exception, not through the result.
 */
#include "darezeva/jvm/util/command_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::jvm::util {
namespace {

using Result = CommandOutput::Result;

class DefaultCommandOutputTest : public ::testing::Test {
 protected:
  // An executable shell script in the test's folder, by its absolute path.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = dir_.file(name);
    // Written with execute permission, which the plain file in a later test lacks on purpose.
    test_support::writeExecutable(path, "#!/bin/sh\n" + body);
    return path;
  }

  const CommandOutput& runner() const { return *CommandOutput::defaultRunner(); }

  test_support::ScopedTempDir dir_;
};

TEST_F(DefaultCommandOutputTest, OutcomesOfARun) {
  struct Case {
    std::string name;
    std::string body;
    bool keepErrorOutput;
    Result expected;
  };
  // Text is returned exactly as printed, so the first case ends without a newline. Error output is
  // part of the result even with the flag false. A non-zero exit drops the text and keeps the
  // code, and a script that kills itself with signal 9 gives 128 + 9 = 137. The 200000 bytes
  // exceed a usual pipe buffer, so output must be read while the program is still running.
  const std::vector<Case> cases = {
      {"output and exit 0", "printf 'one\\ntwo'\n", false, Result("one\ntwo")},
      {"output and exit 3", "echo text\nexit 3\n", true, std::unexpected(3)},
      {"error output only, exit 0", "echo oops >&2\n", false, Result("oops\n")},
      {"both streams in writing order", "echo a\necho b >&2\necho c\n", true, Result("a\nb\nc\n")},
      {"nothing printed", "exit 0\n", false, Result("")},
      {"killed by a signal", "kill -9 $$\n", false, std::unexpected(128 + 9)},
      {"more than a pipe holds", "head -c 200000 /dev/zero | tr '\\0' x\n", false,
       Result(std::string(200000, 'x'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runner().run({script("run.sh", c.body)}, c.keepErrorOutput), c.expected);
  }
}

// Arguments reach the program without passing through a shell: spaces do not split, $HOME is not
// expanded, quotes stay and an empty argument is still passed.
TEST_F(DefaultCommandOutputTest, ArgumentsAreNeverInterpreted) {
  const std::string echo = script("args.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
  EXPECT_EQ(runner().run({echo, "a b", "$HOME", "'q'", ""}, false), Result("[a b][$HOME]['q'][]"));
}

TEST_F(DefaultCommandOutputTest, ExtraVariablesGoOverTheEnvironmentInOrder) {
  const std::string show = script("env.sh", "printf '%s|%s|%s' \"$ONE\" \"$HOME\" \"$PATH\"\n");
  const Result plain = runner().run({show}, false);
  ASSERT_TRUE(plain.has_value());
  // A separator at position 0 means $ONE printed as empty. The rest of this output, from that
  // separator on, is the suffix expected below.
  ASSERT_EQ(plain->find('|'), 0u) << "ONE is not set for the tests";
  const std::string inherited = *plain;

  // When a name is given twice the later value wins, and HOME and PATH are still inherited.
  EXPECT_EQ(runner().run({show}, true, {{"ONE", "first"}, {"ONE", "second"}}),
            Result("second" + inherited));
  const Result home = runner().run({show}, false, {{"HOME", "/elsewhere"}, {"ONE", "1"}});
  ASSERT_TRUE(home.has_value());
  EXPECT_TRUE(home->starts_with("1|/elsewhere|")) << *home;
}

TEST_F(DefaultCommandOutputTest, AProgramThatCannotStartIsAnError) {
  EXPECT_THROW((void)runner().run({dir_.file("missing")}, false), platform::IoError);
  EXPECT_THROW((void)runner().run({"no-such-program-of-ours"}, false), platform::IoError);
  // This file exists and holds a valid script but is not executable, so starting it fails just as
  // for a missing file.
  test_support::writeFile(dir_.file("plain"), "#!/bin/sh\necho never\n");
  EXPECT_THROW((void)runner().run({dir_.file("plain")}, false), platform::IoError);
}

TEST_F(DefaultCommandOutputTest, ProgramsAreFoundOnTheSearchPath) {
  // "sh" is on the PATH of every test machine.
  EXPECT_EQ(runner().run({"sh", "-c", "echo found"}, false), Result("found\n"));
}

// The relative entry does lead to the folder with the probe script, so the failure shows that it
// was skipped and not that nothing was there. The colons at both ends add empty entries, which
// many shells take as the current folder.
TEST_F(DefaultCommandOutputTest, AGivenSearchPathSkipsEmptyAndRelativeEntries) {
  script("probe", "echo from the folder\n");
  const std::string relative = std::filesystem::relative(dir_.path()).string();
  const CommandOutput::DefaultCommandOutput inFolder(dir_.path().string());
  EXPECT_EQ(inFolder.run({"probe"}, false), Result("from the folder\n"));
  for (const std::string& searchPath : {relative, ":" + relative + ":", std::string()}) {
    SCOPED_TRACE("\"" + searchPath + "\"");
    const CommandOutput::DefaultCommandOutput runner(searchPath);
    EXPECT_THROW((void)runner.run({"probe"}, false), platform::IoError);
  }
}

TEST(DefaultCommandOutput, OneSharedStatelessRunner) {
  // This compares pointers, so both calls must give the same object.
  EXPECT_EQ(CommandOutput::defaultRunner(), CommandOutput::defaultRunner());
  EXPECT_EQ(CommandOutput::defaultRunner()->toString(), "DefaultCommandOutput");
}

}  // namespace
}  // namespace darezeva::jvm::util
