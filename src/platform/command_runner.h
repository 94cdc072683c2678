// Running an auxiliary program (a terminal or Java runtime probe, an OS probe, a password
// command) to the end and capturing what it prints.
//
// The program is started from an argument vector, never through a shell, so no text of
// the command is ever interpreted. It receives exactly its three standard descriptors:
// nothing else this process holds open (locks, sockets, files) reaches it.
#pragma once

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Where the program's standard error goes.
enum class CommandErrors {
  kDiscard,  // /dev/null: a chatty program can never block on it
  kInherit,  // the descriptor Command::inheritedErrorFd (this process's standard error)
  kMerge,    // into the captured output, interleaved as the program writes
};

// Where the program's standard input comes from.
enum class CommandInput {
  kNullDevice,  // /dev/null: the program reads end of file
  kInherit,     // this process's standard input
};

// One run of an auxiliary program.
struct Command {
  // The program (argv[0], looked up with findOnSearchPath unless it holds a "/") and its
  // arguments.
  std::vector<std::string> argv;
  // Variables set over this process's environment for the program only; a later entry
  // replaces an earlier one of the same name.
  std::vector<std::pair<std::string, std::string>> environment;
  // The ":"-separated folders argv[0] is looked up in; when absent, this process's "PATH",
  // or "/bin:/usr/bin" when that is not set.
  std::optional<std::string> searchPath;
  CommandErrors errors = CommandErrors::kDiscard;
  // The descriptor that becomes the program's standard error under kInherit.
  int inheritedErrorFd = STDERR_FILENO;
  CommandInput input = CommandInput::kNullDevice;
};

// How a run ended: its exit status (128 + signal number when a signal ended it) and
// everything it wrote to its standard output (and standard error under kMerge).
struct CommandResult {
  int exitStatus = 0;
  std::string output;
};

// The program file that `name` denotes: `name` itself when it holds a "/", else the
// first executable regular file `dir/name` over the ":"-separated folders of
// `searchPath`. Empty and relative entries are skipped: the working folder (a workspace
// that anyone may have filled) is never searched unless named explicitly. Nothing when
// none is found.
[[nodiscard]] std::optional<std::string> findOnSearchPath(std::string_view name,
                                                          std::string_view searchPath);

// Runs the command in this process's working folder and waits for it to end, without a
// time limit, reading its output as it comes (any amount). Raises IoError (EINVAL) for
// an empty argument vector, or an argument or variable holding a NUL or a variable name
// that is empty or holds "=", and IoError when the program is not found (ENOENT) or
// cannot be started.
[[nodiscard]] CommandResult runCommand(const Command& command);

}  // namespace platform
