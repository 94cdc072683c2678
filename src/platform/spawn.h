// The start of a program by posix_spawn, shared by every process start of platform
// (Process::start and runCommand). Internal to platform.
//
// Whatever the caller sets up, the program starts with no blocked signals, the default
// disposition of SIGPIPE, SIGINT and SIGWINCH (which a caller may ignore or catch), and
// exactly its three standard descriptors: every descriptor above 2 is closed in it, also
// the ones the caller did not mark close-on-exec (its own redirections, locks it holds).
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file actions and attributes of one start, released on every path out of it. The
// actions run in the child in the order they are added, after the descriptors the
// caller's actions name are in place, and before every other descriptor closes.
class SpawnSetup {
 public:
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Opens `path` with `flags` (and `mode` when it creates) as the child's descriptor `fd`.
  void open(int fd, const std::string& path, int flags, mode_t mode = 0);
  // Makes the child's descriptor `to` a copy of the caller's `from` (close-on-exec is
  // cleared on the child's copy only).
  void duplicate(int from, int to);
  // Starts the child in `folder`.
  void changeFolder(const std::string& folder);
  // Starts the child in a session (and process group) of its own.
  void newSession();

  // Starts `program` (a path: never looked up) with `argv` and `environment`
  // ("NAME=value" entries; this process's environment when null) and returns its id.
  // Raises IoError::fromErrno(failure, …) when a step of the set-up or the start fails.
  [[nodiscard]] pid_t spawn(const std::string& program, const std::vector<std::string>& argv,
                            const std::vector<std::string>* environment, std::string_view failure);

 private:
  void note(int result);

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  short flags_;
  // The first failure of a set-up step, reported by spawn().
  int error_ = 0;
};

// The folders a program named without a "/" is looked up in: this process's "PATH" as it
// is now, or "/bin:/usr/bin" when it is not set.
[[nodiscard]] std::string programSearchPath();

// The exit status a wait status stands for: the program's own, or 128 + the number of the
// signal that ended it (-1 for any other status).
[[nodiscard]] int exitStatusOf(int waitStatus);

}  // namespace platform
