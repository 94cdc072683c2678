// Processes: starting a program from an argument vector (no shell), and asking whether
// a process is still alive.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Whether a process with this id exists and has not ended (a zombie counts as ended).
bool isProcessAlive(long pid);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed, so that
// no file this process opens later takes a standard stream's number (and receives what
// is written to that stream). Meant for the start of main, before other threads exist.
// Raises IoError when /dev/null cannot be opened.
void openMissingStandardDescriptors();

// Where a started process reads its standard input from when no file is named.
enum class StandardInput {
  kNullDevice,  // /dev/null
  kInherit,     // the caller's standard input
  kPipe,        // a pipe whose writing end the process handle keeps open (never written)
};

// What to start: the program (argv[0], looked up on PATH when it has no "/"), its
// arguments, its environment ("NAME=value" entries; the caller's when absent), its
// working folder, and where its standard streams go (a file path each; without a path
// standard input follows `stdinMode` and the outputs are inherited; output files are
// created or emptied). The process gets exactly its three standard descriptors: every
// other descriptor of the caller is closed in it.
struct ProcessSpec {
  std::vector<std::string> argv;
  std::optional<std::vector<std::string>> env;
  std::optional<std::string> workingDir;
  std::optional<std::string> stdinPath;
  std::optional<std::string> stdoutPath;
  std::optional<std::string> stderrPath;
  // Descriptors the standard output and error go to instead of a path or the caller's
  // (borrowed: the caller closes them, once start() has returned).
  int stdoutFd = -1;
  int stderrFd = -1;
  StandardInput stdinMode = StandardInput::kNullDevice;
  // Starts the process in a session (and process group) of its own, without a
  // controlling terminal, so signals to the caller's group or terminal do not reach it.
  bool newSession = false;
};

// Signals caught while the object lives: each one that arrives is recorded (the handler
// only writes its number to a self-pipe) instead of having its usual effect, and the
// previous dispositions come back when the object goes. At most one object lives at a
// time in a process; raises std::logic_error for a second one.
class CaughtSignals {
 public:
  explicit CaughtSignals(std::initializer_list<int> signals);
  ~CaughtSignals();
  CaughtSignals(const CaughtSignals&) = delete;
  CaughtSignals& operator=(const CaughtSignals&) = delete;

  // Readable while caught signals wait to be taken.
  int fd() const;
  // The signals caught and not yet taken, in order of arrival. Never blocks.
  std::vector<int> take();

 private:
  std::vector<std::pair<int, struct sigaction>> previous_;
};

// A process: one this process started (a child, reaped when seen ended) or one known
// only by its id. Destroying the handle neither stops nor waits for the process, so a
// started daemon outlives it. Thread-safe.
class Process {
 public:
  // Starts the program; raises IoError when it cannot be started (a missing program
  // included).
  static std::shared_ptr<Process> start(const ProcessSpec& request);
  // A handle of a process this process did not start.
  static std::shared_ptr<Process> of(long pid);
  // Closes the writing end of a standard-input pipe; the process itself goes on.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  long pid() const { return pid_; }
  bool isChild() const { return child_; }
  bool isAlive();
  // Sends `signal` if the process has not been seen ended.
  void kill(int signal);
  // Waits for a child to end and returns its exit status (128 + signal number when a
  // signal ended it); for a process that is not a child, waits until it is gone and
  // returns -1.
  int waitFor();
  // Waits for a child to end like waitFor(), sending it every signal that `forward`
  // catches meanwhile (and those caught before, not yet taken), so that the child ends
  // with this process rather than outliving it.
  int waitFor(CaughtSignals& forward);

 private:
  Process(long pid, bool child, int stdinWriter = -1)
      : pid_(pid), child_(child), stdinWriter_(stdinWriter) {}
  long pid_;
  bool child_;
  int stdinWriter_;
  std::mutex mutex_;
  std::optional<int> exitStatus_;
};

}  // namespace platform
