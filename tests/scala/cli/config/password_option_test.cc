/*
 * Checks how a password option's text is parsed and printed, and how the option then yields its
 * secret. The parsing tests compare whole options and exact error messages, going through parsed
 * and parseError so that an unexpected outcome shows up as a readable failure. The get tests then
 * follow each kind of option to its source: the text itself, an environment variable, a file or
 * the output of a command. Some of them use state that belongs to the whole process, such as the
 * working folder and the standard descriptors, and put it back before they end.
 */
#include "scala/cli/config/password_option.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/environment.h"
#include "platform/io_error.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace scala::cli::config {
namespace {

constexpr std::string_view kMalformed = "Malformed password value (expected \"value:password\")";

using Words = std::vector<std::string>;

// A text that does not parse is recorded as a failure without ending the test, and an empty value
// stands in for the option so that the caller's next checks can still run.
PasswordOption parsed(std::string_view text) {
  std::expected<PasswordOption, std::string> option = LowPriorityPasswordOption::parse(text);
  if (!option) ADD_FAILURE() << "no option from " << text << ": " << option.error();
  return option.value_or(PasswordOption::Value{Secret("")});
}

// A text that parses against expectation comes back as "parsed as ...", which matches no expected
// message, so the failed comparison shows what the text became.
std::string parseError(std::string_view text) {
  std::expected<PasswordOption, std::string> option = LowPriorityPasswordOption::parse(text);
  return option ? "parsed as " + option->toString() : option.error();
}

TEST(PasswordOptionParse, EachPrefixGivesItsKind) {
  struct Case {
    std::string text;
    PasswordOption option;
    std::string printed;
  };
  // The first colon ends the prefix, so "value:env:X" is the value "env:X". A command is either a
  // JSON list or words split at whitespace, where quotes group nothing. Blanks at the end add no
  // word, but one at the start leaves an empty first word: " ls" gives "" and "ls". Empty text
  // gives one empty word, while blanks alone give none.
  const std::vector<Case> cases = {
      {"value:hunter2", PasswordOption::Value{Secret("hunter2")}, "Value(****)"},
      {"value:", PasswordOption::Value{Secret("")}, "Value(****)"},
      {"value: a b ", PasswordOption::Value{Secret(" a b ")}, "Value(****)"},
      {"value:env:X", PasswordOption::Value{Secret("env:X")}, "Value(****)"},
      {"file:/run/secret", PasswordOption::File{"/run/secret"}, "File(/run/secret)"},
      {"file:relative/pw", PasswordOption::File{"relative/pw"}, "File(relative/pw)"},
      {"file:", PasswordOption::File{""}, "File()"},
      {"env:REPO_PASSWORD", PasswordOption::Env{"REPO_PASSWORD"}, "Env(REPO_PASSWORD)"},
      {"env:", PasswordOption::Env{""}, "Env()"},
      {"command:[\"pass\", \"show\", \"a b\"]", PasswordOption::Command{{"pass", "show", "a b"}},
       "Command(List(pass, show, a b))"},
      {"command:[]", PasswordOption::Command{{}}, "Command(List())"},
      {"command:[ \"ls\" ] \n", PasswordOption::Command{{"ls"}}, "Command(List(ls))"},
      {"command:ls -l", PasswordOption::Command{{"ls", "-l"}}, "Command(List(ls, -l))"},
      {"command:ls\t-l\n", PasswordOption::Command{{"ls", "-l"}}, "Command(List(ls, -l))"},
      {"command: ls", PasswordOption::Command{{"", "ls"}}, "Command(List(, ls))"},
      {"command:", PasswordOption::Command{{""}}, "Command(List())"},
      {"command: \t ", PasswordOption::Command{{}}, "Command(List())"},
      {"command:a\v\f\rb", PasswordOption::Command{{"a", "b"}}, "Command(List(a, b))"},
      {"command:\"a b\"", PasswordOption::Command{{"\"a", "b\""}}, "Command(List(\"a, b\"))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PasswordOption option = parsed(c.text);
    // The printed form alone is not enough: a command without words and one with a single empty
    // word both print as "Command(List())", and each value prints as asterisks.
    EXPECT_EQ(option, c.option);
    EXPECT_EQ(option.toString(), c.printed);
  }
}

TEST(PasswordOptionParse, MalformedTextsGiveTheirMessages) {
  // Prefixes are matched exactly, with their case and without skipping blanks before them. Byte
  // positions count from zero after "command:": in ["a"] x the bracket closes at 4, the blank is
  // at 5 and the unexpected x at 6.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hunter2", std::string(kMalformed)},
      {"", std::string(kMalformed)},
      {"Value:x", std::string(kMalformed)},
      {"ENV:X", std::string(kMalformed)},
      {" value:x", std::string(kMalformed)},
      {"command", std::string(kMalformed)},
      {"command:[\"a\"] x", "Error decoding password command: expected end of input at byte 6"},
      {"command:[\"a\" \"b\"]", "Error decoding password command: expected ']' or ',' at byte 5"},
      {"command:[null]", "Error decoding password command: expected a string at byte 1"},
      {"command:[1]", "Error decoding password command: expected a string at byte 1"},
      {"command:[[\"a\"]]", "Error decoding password command: expected a string at byte 1"},
      {"command:[\"a\"", "Error decoding password command: expected ']' or ',' at byte 4"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseError(text), message);
  }
}

TEST(Secret, NeverPrintsItsTextAndHashesToZero) {
  // The text "****" equals the mask itself, so it shows that masked and real text are still told
  // apart by value().
  for (const std::string text : {"", "hunter2", "****"}) {
    SCOPED_TRACE(text);
    const Secret secret(text);
    EXPECT_EQ(secret.toString(), "****");
    EXPECT_EQ(secret.hashCode(), 0);
    EXPECT_EQ(secret.value(), text);
    EXPECT_EQ(secret, Secret(text));
    EXPECT_NE(secret, Secret(text + "x"));
  }
  // With one hash code for every secret, equality has to do the separating: of three insertions
  // the repeated "a" is dropped and two remain.
  std::unordered_set<Secret> set = {Secret("a"), Secret("b"), Secret("a")};
  EXPECT_EQ(set.size(), 2u);
}

TEST(PasswordOptionGet, ValueAndEnvironmentVariable) {
  // The line break at the end belongs to the secret; get trims nothing.
  EXPECT_EQ(parsed("value:s3 cret\n").get().value(), "s3 cret\n");
  const platform::MapEnvironment env{{"PW", "from-env"}, {"EMPTY", ""}};
  EXPECT_EQ(PasswordOption::Env{"PW"}.get(env).value(), "from-env");
  // A variable that is set but empty gives an empty secret; an error is raised just for one that
  // is not set.
  EXPECT_EQ(PasswordOption::Env{"EMPTY"}.get(env).value(), "");
  EXPECT_THROW_MESSAGE((void)PasswordOption::Env{"MISSING"}.get(env), PasswordOptionError,
                       "Error: environment variable MISSING not set");
  // Without an environment given, the process's own, as it is now.
  ASSERT_TRUE(platform::Environment::live().get("PATH").has_value());
  EXPECT_EQ(parsed("env:PATH").get().value(), *platform::Environment::live().get("PATH"));
  EXPECT_THROW_MESSAGE((void)parsed("env:CONFDB_TEST_SURELY_UNSET").get(), PasswordOptionError,
                       "Error: environment variable CONFDB_TEST_SURELY_UNSET not set");
}

TEST(PasswordOptionGet, FileIsReadWholeAtEachCall) {
  test_support::ScopedTempDir dir;
  const std::string path = dir.file("pw");
  test_support::writeFile(path, "first\n");
  const PasswordOption option = parsed("file:" + path);
  EXPECT_EQ(option.get().value(), "first\n");
  // The bytes C3 A9 are valid UTF-8 and come back unchanged, while the lone FF is not and comes
  // back as EF BF BD, the replacement character U+FFFD.
  test_support::writeFile(path, "caf\xC3\xA9 \xFF");
  EXPECT_EQ(option.get().value(), "caf\xC3\xA9 \xEF\xBF\xBD");

  // A relative path is resolved against the working folder when the file is read.
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder is shared by the whole process, so the old one is restored right after the
  // read.
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(parsed("file:pw").get().value(), "caf\xC3\xA9 \xEF\xBF\xBD");
  std::filesystem::current_path(before);

  // These cases catch the exception by hand because the check is on its error number; the line
  // after get is reached just when nothing was raised.
  try {
    (void)parsed("file:" + dir.file("missing")).get();
    ADD_FAILURE() << "no error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.error(), ENOENT);
  }
  try {
    (void)parsed("file:").get();
    ADD_FAILURE() << "no error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.error(), ENOENT);
  }
  // The part before the zero byte names an existing file, so a path cut off there would be read
  // successfully. EINVAL shows that the whole path is refused instead.
  try {
    (void)PasswordOption::File{std::string(path + std::string(1, '\0') + "x")}.get();
    ADD_FAILURE() << "no error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.error(), EINVAL);
  }
}

TEST(PasswordOptionGet, CommandOutputIsTheSecretUntrimmed) {
  // The printf program receives the octal escapes as text and writes the bytes C3 A9 FF itself;
  // the FF is then replaced as it is for files. In the JSON case the double blank and the final
  // blank stay inside one argument.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"command:true", ""},
      {"command:echo line", "line\n"},
      {"command:[\"printf\", \"%s\", \"two  blanks \"]", "two  blanks "},
      {"command:printf \\303\\251\\377", "\xC3\xA9\xEF\xBF\xBD"},
  };
  for (const auto& [text, secret] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parsed(text).get().value(), secret);
  }
}

TEST(PasswordOptionGet, CommandFailuresAreRaised) {
  EXPECT_THROW_MESSAGE((void)parsed("command:false -x").get(), PasswordOptionError,
                       "Error running command false -x (exit code: 1)");
  // The message joins the words with single blanks, so the script's quoting from the JSON list is
  // not visible in it.
  EXPECT_THROW_MESSAGE((void)parsed("command:[\"sh\", \"-c\", \"echo out; exit 3\"]").get(),
                       PasswordOptionError,
                       "Error running command sh -c echo out; exit 3 (exit code: 3)");
  // With no program to start there is no exit code to report, so both cases raise the platform's
  // IoError and not a PasswordOptionError.
  EXPECT_THROW((void)parsed("command:[]").get(), platform::IoError);
  EXPECT_THROW((void)parsed("command:no-such-program-for-a-password").get(), platform::IoError);
}

// Points one of this process's standard descriptors at a file until the end of scope.
class RedirectedDescriptor {
 public:
  // The duplicate in saved_ keeps the original open file reachable while fd refers to another one.
  RedirectedDescriptor(int fd, const std::string& path, int flags) : fd_(fd), saved_(::dup(fd)) {
    // The close-on-exec flag stays with this temporary descriptor: dup2 does not copy it, so a
    // child process inherits the redirected one. The mode 0600 matters just when the flags create
    // the file.
    const int file = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    EXPECT_GE(file, 0);
    ::dup2(file, fd);
    ::close(file);
  }
  // Putting the duplicate back also closes the redirected file at fd_, after which the duplicate
  // is no longer needed.
  ~RedirectedDescriptor() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

TEST(PasswordOptionGet, CommandSharesTheStandardInputAndErrorOfThisProcess) {
  test_support::ScopedTempDir dir;
  test_support::writeFile(dir.file("typed"), "typed at the prompt\n");
  std::string secret;
  {
    // Both redirections end with this block, before the checks below run, so the error file is
    // read after the descriptors are restored.
    const RedirectedDescriptor input(STDIN_FILENO, dir.file("typed"), O_RDONLY);
    const RedirectedDescriptor errors(STDERR_FILENO, dir.file("errors"), O_WRONLY | O_CREAT);
    // The shell sends its prompt to the error stream and cat copies the input to the output, so
    // the secret holds the typed line without the prompt.
    secret = parsed("command:[\"sh\", \"-c\", \"echo Password: >&2; cat\"]").get().value();
  }
  EXPECT_EQ(secret, "typed at the prompt\n");
  EXPECT_EQ(test_support::readFile(dir.file("errors")), "Password:\n");
}

}  // namespace
}  // namespace scala::cli::config
