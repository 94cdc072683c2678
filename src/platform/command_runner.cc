/*
 * Runs a described command and captures its output through a pipe. The command is checked before
 * anything is opened, then its program is located, its descriptors and environment are prepared
 * and the child is spawned. Afterwards the parent closes its write end, reads to the end and reaps
 * the child. Failures before or during the start are raised as IoError, while a program that ran
 * reports through its exit status.
 */
#include "platform/command_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "platform/fd_io.h"
#include "platform/io_error.h"
#include "platform/spawn.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace platform {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  // Folders can pass the X_OK check too, so the file type is tested as well.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

[[noreturn]] void refuse(const std::string& what) {
  throw IoError("Cannot run a program: " + what, EINVAL);
}

void checkCommand(const Command& command) {
  // runCommand uses argv[0] without a further test, so this check has to come first.
  if (command.argv.empty() || command.argv[0].empty()) refuse("no program named");
  for (const std::string& arg : command.argv) {
    // The system takes arguments as NUL-terminated strings, so anything after an embedded NUL
    // would be lost.
    if (arg.find('\0') != std::string::npos) refuse("an argument holds a NUL character");
  }
  for (const auto& [name, value] : command.environment) {
    // The explicit length 2 keeps the NUL in the searched set; a plain literal would end before
    // it. A "=" in a name would shift the split: name "A=B" with value "1" would read as A set to
    // "B=1".
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
      refuse("invalid environment variable name \"" + name + "\"");
    }
    if (value.find('\0') != std::string::npos) {
      refuse("the value of " + name + " holds a NUL character");
    }
  }
}

// This process's environment with the overlay set over it, as "NAME=value" entries.
std::vector<std::string> childEnvironment(const Command& command) {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // An entry without "=" counts as a name in full, because find() then returns npos and substr()
    // takes everything.
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& overlay : command.environment) replaced = replaced || overlay.first == name;
    if (!replaced) entries.emplace_back(entry);
  }
  for (std::size_t i = 0; i < command.environment.size(); ++i) {
    const auto& [name, value] = command.environment[i];
    // The last setting of a repeated name counts: A=1, B=2, A=3 adds "B=2" and "A=3", so the child
    // gets no duplicates from the overlay.
    bool laterWins = false;
    for (std::size_t j = i + 1; j < command.environment.size(); ++j) {
      laterWins = laterWins || command.environment[j].first == name;
    }
    if (!laterWins) entries.push_back(name + "=" + value);
  }
  return entries;
}

}  // namespace

std::optional<std::string> findOnSearchPath(std::string_view name, std::string_view searchPath) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) return std::string(name);
  std::size_t start = 0;
  // The <= admits a last empty entry at the end of the path; start then becomes size + 1 and the
  // loop ends.
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    const std::string_view dir = searchPath.substr(start, end - start);
    // Only absolute folders are searched: in "/usr/bin::bin:/opt/" the empty entry and "bin" are
    // skipped. The result therefore does not depend on the working folder, unless the name itself
    // holds a slash.
    if (dir.starts_with('/')) {
      std::string candidate(dir);
      if (!dir.ends_with('/')) candidate += '/';
      candidate += name;
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

CommandResult runCommand(const Command& command) {
  checkCommand(command);
  const std::string searchPath = command.searchPath.value_or(programSearchPath());
  const std::optional<std::string> program = findOnSearchPath(command.argv[0], searchPath);
  if (!program) {
    throw IoError("Cannot run program \"" + command.argv[0] + "\": not found", ENOENT);
  }

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw IoError::fromErrno("pipe");
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);

  // The three standard descriptors; dup2 clears close-on-exec on the child's copies only.
  SpawnSetup spawn;
  // For other input settings no action is added for standard input.
  if (command.input == CommandInput::kNullDevice) {
    spawn.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  }
  spawn.duplicate(writeEnd.get(), STDOUT_FILENO);
  switch (command.errors) {
    case CommandErrors::kDiscard:
      spawn.open(STDERR_FILENO, "/dev/null", O_WRONLY);
      break;
    case CommandErrors::kInherit:
      // A descriptor that already has the number of standard error needs no copy.
      if (command.inheritedErrorFd != STDERR_FILENO) {
        spawn.duplicate(command.inheritedErrorFd, STDERR_FILENO);
      }
      break;
    case CommandErrors::kMerge:
      // Both outputs share one pipe, so result.output holds them in the order the writes reached
      // it.
      spawn.duplicate(writeEnd.get(), STDERR_FILENO);
      break;
  }
  const std::vector<std::string> envEntries = childEnvironment(command);
  const pid_t pid =
      spawn.spawn(*program, command.argv, &envEntries, "Cannot run program \"" + *program + "\"");
  // The child has its own copies by now; an open write end here would keep the read below from
  // ever reaching the end.
  writeEnd.reset();

  // Read to the end before waiting, so a program with more output than a pipe holds
  // cannot stall.
  CommandResult result;
  // A failed read ends the capture; the wait below still reaps the program.
  (void)readAll(readEnd.get(), result.output);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // An interrupted wait is repeated, as giving up would leave the ended child unreaped.
    if (errno != EINTR) throw IoError::fromErrno("waitpid");
  }
  result.exitStatus = exitStatusOf(status);
  return result;
}

}  // namespace platform
