/*
 * Turns the text of a password option into one of four sources and, on a separate call, turns that
 * source into its secret. Parsing picks the kind by prefix alone, and the variant then carries it
 * to `get` and `toString`, which dispatch to the held kind. A bad text comes back as the
 * unexpected value, whereas a failure to produce a secret is thrown. File content and command
 * output pass through a lossy UTF-8 decoding; a literal value or a variable is taken as it is.
 */
#include "scala/cli/config/password_option.h"

#include <cerrno>

#include "darezeva/util/json_tokenizer.h"
#include "platform/command_runner.h"
#include "platform/environment.h"
#include "platform/io_error.h"
#include "platform/printing.h"
#include "platform/text_file.h"
#include "scala/cli/config/text.h"

namespace scala::cli::config {
namespace {

constexpr std::string_view kMalformed = "Malformed password value (expected \"value:password\")";

// The white space of the word form: space, tab, line feed, vertical tab, form feed,
// carriage return.
bool isWordSeparator(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits at every run of white space: a leading run gives an empty first word, empty
// words at the end are dropped, and an empty text is one empty word.
std::vector<std::string> splitWords(std::string_view rest) {
  std::vector<std::string> words;
  // Without this return the loop would add one empty word and the trimming below would drop it,
  // leaving no words at all.
  if (rest.empty()) return {std::string()};
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < rest.size() && !isWordSeparator(rest[end])) ++end;
    // For " a  b " this adds "", "a", "b" and a last "", which the trimming removes. A text of
    // blanks alone loses every word and gives an empty list.
    words.emplace_back(rest.substr(start, end - start));
    if (end == rest.size()) break;
    while (end < rest.size() && isWordSeparator(rest[end])) ++end;
    start = end;
  }
  while (!words.empty() && words.back().empty()) words.pop_back();
  return words;
}

}  // namespace

std::string PasswordOption::Value::toString() const {
  return platform::printRecord("Value", value);
}

Secret PasswordOption::File::get() const {
  // System file calls end a path at its first NUL, so "a\0b" could otherwise open the file "a".
  if (path.native().find('\0') != std::string::npos) {
    throw platform::IoError("Cannot read a password file: its path holds a NUL character", EINVAL);
  }
  return Secret(decodeUtf8Lossy(platform::readFileBytes(path)));
}

std::string PasswordOption::File::toString() const {
  return platform::printRecord("File", path.string());
}

Secret PasswordOption::Env::get() const { return get(platform::Environment::live()); }

Secret PasswordOption::Env::get(const platform::Environment& environment) const {
  std::optional<std::string> value = environment.get(name);
  if (!value) throw PasswordOptionError("Error: environment variable " + name + " not set");
  return Secret(std::move(*value));
}

std::string PasswordOption::Env::toString() const { return platform::printRecord("Env", name); }

Secret PasswordOption::Command::get() const {
  platform::Command run;
  run.argv = command;
  run.input = platform::CommandInput::kInherit;
  run.errors = platform::CommandErrors::kInherit;
  platform::CommandResult result = platform::runCommand(run);
  if (result.exitStatus != 0) {
    throw PasswordOptionError("Error running command " + joinTexts(command, " ") +
                              " (exit code: " + std::to_string(result.exitStatus) + ")");
  }
  return Secret(decodeUtf8Lossy(result.output));
}

std::string PasswordOption::Command::toString() const {
  return platform::printRecord("Command", command);
}

Secret PasswordOption::get() const {
  // Env also has a `get` taking an environment; the call without arguments selects the one that
  // reads the live environment.
  return std::visit([](const auto& option) { return option.get(); }, kind_);
}

std::string PasswordOption::toString() const {
  return std::visit([](const auto& option) { return option.toString(); }, kind_);
}

std::expected<PasswordOption, std::string> LowPriorityPasswordOption::parse(std::string_view text) {
  if (text.starts_with("value:")) {
    return PasswordOption::Value{Secret(std::string(text.substr(6)))};
  }
  if (text.starts_with("file:")) {
    return PasswordOption::File{std::filesystem::path(std::string(text.substr(5)))};
  }
  if (text.starts_with("env:")) return PasswordOption::Env{std::string(text.substr(4))};
  // Must be tested before the plain "command:" form, which is a prefix of this one. Dropping 8
  // characters keeps the bracket, so the JSON reader sees the whole array.
  if (text.starts_with("command:[")) {
    darezeva::util::JsonTokenizer json(text.substr(8));
    try {
      std::vector<std::string> words = commandCodec(json);
      // Rejects text after the array, as in `["a"] b`.
      json.expectEnd();
      return PasswordOption::Command{std::move(words)};
    } catch (const darezeva::util::JsonReadError& e) {
      return std::unexpected(std::string("Error decoding password command: ") + e.what());
    }
  }
  if (text.starts_with("command:")) return PasswordOption::Command{splitWords(text.substr(8))};
  return std::unexpected(std::string(kMalformed));
}

std::vector<std::string> LowPriorityPasswordOption::commandCodec(
    darezeva::util::JsonTokenizer& json) {
  return darezeva::util::readStringList(json);
}

}  // namespace scala::cli::config
