/*
 * Runs a program to its end and collects its standard output through a pipe. The program file is
 * looked up first, then started with posix_spawn on redirected descriptors; the parent drops its
 * write end, reads until end of file and finally reaps the child. That order matters, since each
 * step relies on the one before.
 */
#include "platform/captured_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace platform {
namespace {

// The regular-file test keeps out folders, which can pass the X_OK check as well.
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Releases the spawn attribute objects on every path out of the start.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

}  // namespace

std::optional<std::string> findOnSearchPath(std::string_view name, std::string_view searchPath) {
  if (name.empty()) return std::nullopt;
  // A name with a slash is returned unchecked, so a missing file shows up only when the start
  // fails.
  if (name.find('/') != std::string_view::npos) return std::string(name);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = searchPath.find(':', start);
    // An empty entry becomes ".": "/usr/bin::/opt" tries /usr/bin, the working folder and /opt in
    // turn. A trailing colon or an empty search path also yields one empty entry.
    std::string_view dir =
        searchPath.substr(start, end == std::string_view::npos ? end : end - start);
    const std::string candidate =
        (dir.empty() ? std::string(".") : std::string(dir)) + "/" + std::string(name);
    if (isExecutableFile(candidate)) return candidate;
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

CapturedOutput runCapturingOutput(const std::vector<std::string>& argv, std::string_view searchPath,
                                  std::optional<int> errorFd) {
  if (argv.empty()) throw IoError("Cannot run a program: empty argument list");
  const std::optional<std::string> program = findOnSearchPath(argv[0], searchPath);
  if (!program) throw IoError("Cannot run program \"" + argv[0] + "\": not found", ENOENT);

  int fds[2];
  // Close-on-exec keeps the pipe's original descriptors out of the program; the copy dup2 makes as
  // its standard output stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw IoError::fromErrno("pipe");
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);

  SpawnActions spawn;
  posix_spawn_file_actions_adddup2(&spawn.actions, writeEnd.get(), STDOUT_FILENO);
  if (errorFd) {
    posix_spawn_file_actions_adddup2(&spawn.actions, *errorFd, STDERR_FILENO);
  } else {
    // Discarded rather than a pipe nobody reads: a chatty program can never block on it.
    posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the strings in argv, which outlive the spawn call; the list must end
  // with a null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      ::posix_spawn(&pid, program->c_str(), &spawn.actions, nullptr, args.data(), environ);
  // posix_spawn returns its error number instead of setting errno, so rc is passed on.
  if (rc != 0) throw IoError::fromErrno("Cannot run program \"" + *program + "\"", rc);
  // While this process holds a write end, the read loop would never see the end of the file.
  writeEnd.reset();

  // Read to the end before waiting, so a program with more output than a pipe holds
  // cannot stall.
  CapturedOutput result;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw IoError::fromErrno("waitpid");
  }
  // An exit with 3 gives 3; an end by signal 9 gives 128 + 9 = 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace platform
