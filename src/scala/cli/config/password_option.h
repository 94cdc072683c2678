// Where a secret comes from (the text itself, a file, an environment variable or a
// command's output), and the secret that wraps the text so it never prints.
//
// A password option is parsed from its text without touching anything; its secret is
// produced only by `get`, anew on every call. Secrets print as "****", and nothing here
// writes one to a log or passes one to a command.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/record.h"

namespace darezeva::util {
class JsonTokenizer;
}
namespace platform {
class Environment;
}

namespace scala::cli::config {

// A secret text: it prints as "****" whatever it holds, equal secrets hold equal texts,
// and every secret's hash code is 0.
class Secret {
 public:
  explicit Secret(std::string value) : value_(std::move(value)) {}

  const std::string& value() const noexcept { return value_; }
  std::int32_t hashCode() const noexcept { return 0; }
  std::string toString() const { return "****"; }
  friend bool operator==(const Secret&, const Secret&) = default;

 private:
  std::string value_;
};

// The failure of producing a secret that the platform does not raise itself (an unset
// variable, a command that exits with another code than 0).
class PasswordOptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One of four sources of a secret; an immutable value.
class PasswordOption {
 public:
  // The secret itself; prints as "Value(****)".
  struct Value {
    Secret value;
    Secret get() const { return value; }
    std::string toString() const;
    friend bool operator==(const Value&, const Value&) = default;
  };
  // A file whose whole content is the secret; a relative path is resolved against the
  // working folder when the file is read. Prints as "File(" path ")".
  struct File {
    std::filesystem::path path;
    // Reads the whole file now and decodes it as UTF-8 (malformed sequences replaced),
    // nothing trimmed. Raises platform::IoError when it cannot be read (EINVAL for a path
    // holding a NUL character, which no file can have).
    Secret get() const;
    std::string toString() const;
    friend bool operator==(const File&, const File&) = default;
  };
  // An environment variable whose value is the secret. Prints as "Env(" name ")".
  struct Env {
    std::string name;
    // The variable's value as it is in this process now; raises PasswordOptionError
    // "Error: environment variable NAME not set" when it is not set.
    Secret get() const;
    // The same from the given environment.
    Secret get(const platform::Environment& environment) const;
    std::string toString() const;
    friend bool operator==(const Env&, const Env&) = default;
  };
  // A command (program, then arguments) whose standard output is the secret. Prints as
  // "Command(List(" words joined by ", " "))".
  struct Command {
    std::vector<std::string> command;
    // Runs the command from its words (never through a shell) with this process's
    // standard input and standard error, so it may prompt on the terminal; reads its
    // output to the end and waits for it without a time limit. Exit code 0: the output
    // as UTF-8, not trimmed. Another code: PasswordOptionError "Error running command " +
    // the words joined by blanks + " (exit code: N)". A command without words or whose
    // program cannot be started raises platform::IoError.
    Secret get() const;
    std::string toString() const;
    friend bool operator==(const Command&, const Command&) = default;
  };

  PasswordOption(Value v) : kind_(std::move(v)) {}
  PasswordOption(File f) : kind_(std::move(f)) {}
  PasswordOption(Env e) : kind_(std::move(e)) {}
  PasswordOption(Command c) : kind_(std::move(c)) {}

  const std::variant<Value, File, Env, Command>& kind() const noexcept { return kind_; }

  // The secret, produced now by the option's kind; its failures are raised.
  Secret get() const;
  std::string toString() const;
  friend bool operator==(const PasswordOption&, const PasswordOption&) = default;

 private:
  std::variant<Value, File, Env, Command> kind_;
};

struct LowPriorityPasswordOption {
  // The option a text names, by its prefix (exact, case-sensitive, nothing trimmed):
  // "value:" the secret, "file:" a path, "env:" a variable name, "command:[" a JSON array
  // of words, "command:" words split at white space. Reads, looks up and runs nothing.
  // Errors: "Error decoding password command: " + the JSON reader's message for a bad
  // bracket form, else "Malformed password value (expected "value:password")".
  [[nodiscard]] static std::expected<PasswordOption, std::string> parse(std::string_view text);

  // The reader of a command's words: a JSON array of strings, or null for none. Raises
  // the reader's JsonReadError.
  [[nodiscard]] static std::vector<std::string> commandCodec(darezeva::util::JsonTokenizer& json);
};

}  // namespace scala::cli::config
