/*
 * Starts child processes with posix_spawnp, follows them with waitpid, and turns caught signals
 * into bytes on a pipe that a thread can poll. A child's handle stores the exit status when
 * waitpid first reports it, under the handle's mutex, and later calls answer from that stored
 * value. This matters because a reaped pid may be given to an unrelated process. The forwarding
 * wait joins both halves: it empties the signal pipe, passes the signals to the child, and sleeps
 * until another signal or the child's end wakes it.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/io_error.h"
#include "platform/text_file.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace platform {

bool isProcessAlive(long pid) {
  // kill() reads 0 and negative ids as process groups, so they must not reach it.
  if (pid <= 0) return false;
  // EPERM means the process exists but may not be signalled by this one, so it still counts as
  // alive.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // An ended process that nobody has reaped yet still answers kill(); its state in
  // /proc says it is a zombie.
  std::string line;
  try {
    line = readFileBytes("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::exception&) {
    return true;  // no /proc to ask: the signal test stands
  }
  // The program name stands in parentheses and may itself hold blanks or ')', so the last ')' ends
  // it and the state letter follows one blank later. In "7 (a) b) Z 1" the last ')' is at 7 and
  // the state at 9.
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

void openMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one, as the lower ones are open by now.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) throw IoError::fromErrno("cannot open /dev/null");
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

namespace {

// The self-pipe of CaughtSignals: made once, never closed, so a handler running late on
// another thread never writes into a reused descriptor.
struct SignalPipe {
  int read = -1;
  int write = -1;
};

const SignalPipe& signalPipe() {
  // If pipe2 fails, the exception leaves the static uninitialised and the next call tries again.
  // O_NONBLOCK keeps the handler from stalling on a full pipe and lets take() stop at an empty
  // one.
  static const SignalPipe pipe = [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw IoError::fromErrno("cannot catch signals");
    return SignalPipe{fds[0], fds[1]};
  }();
  return pipe;
}

// The handler loads the writing end from here, since running a function-local static's guarded
// initialisation inside a signal handler could deadlock.
std::atomic<int> signalPipeWriter{-1};
std::atomic<bool> signalsCaught{false};

extern "C" void recordSignal(int signal) {
  // The handler may interrupt code that has yet to look at the errno of its own failed call, so
  // write() must not leave a different value behind.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe drops the signal: hundreds are already waiting to be taken.
  [[maybe_unused]] ssize_t ignored = ::write(signalPipeWriter.load(), &number, 1);
  errno = saved;
}

}  // namespace

CaughtSignals::CaughtSignals(std::initializer_list<int> signals) {
  // Testing and setting in one step lets just one of two threads constructing at the same time go
  // on.
  if (signalsCaught.exchange(true)) throw std::logic_error("signals are already caught");
  try {
    // The writing end has to be stored before sigaction installs the handler, or an early signal
    // would be written to descriptor -1.
    signalPipeWriter = signalPipe().write;
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the flag is cleared here to
    // let a later attempt succeed.
    signalsCaught = false;
    throw;
  }
  (void)take();  // what an earlier object left
  struct sigaction action {};
  action.sa_handler = recordSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : signals) {
    struct sigaction old {};
    if (::sigaction(signal, &action, &old) == 0) previous_.emplace_back(signal, old);
  }
}

CaughtSignals::~CaughtSignals() {
  // Undoing in reverse matters when a signal was listed twice: its second entry holds recordSignal
  // as the old handler, and the first, restored last, holds the original one.
  for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
    ::sigaction(it->first, &it->second, nullptr);
  }
  signalsCaught = false;
}

int CaughtSignals::fd() const { return signalPipe().read; }

std::vector<int> CaughtSignals::take() {
  std::vector<int> signals;
  unsigned char numbers[64];
  for (;;) {
    const ssize_t n = ::read(fd(), numbers, sizeof numbers);
    if (n < 0 && errno == EINTR) continue;
    // An empty non-blocking pipe makes read() fail with EAGAIN, which ends the loop; until then it
    // goes on in portions of up to 64 signals.
    if (n <= 0) break;
    signals.insert(signals.end(), numbers, numbers + n);
  }
  return signals;
}

namespace {

// Maps a waitpid status to one number as shells do: exit(3) gives 3, and an end by SIGTERM (15)
// gives 143.
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attr_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Builds the null-terminated array that exec-style calls expect. The pointers borrow from `texts`,
// which must stay alive and unchanged while the array is in use.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const auto& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

// The child carries out the file actions in the order they are added here. Redirections come
// before the change of folder, so relative stream paths resolve against the caller's folder, not
// workingDir. Closing from 3 upwards comes last, since the dup2 actions still need their source
// descriptors.
std::shared_ptr<Process> Process::start(const ProcessSpec& request) {
  if (request.argv.empty()) throw IoError("cannot start a process without a program", EINVAL);
  SpawnActions actions;
  int pipeFds[2] = {-1, -1};
  if (request.stdinPath) {
    posix_spawn_file_actions_addopen(actions.get(), 0, request.stdinPath->c_str(), O_RDONLY, 0);
  } else if (request.stdinMode == StandardInput::kNullDevice) {
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  } else if (request.stdinMode == StandardInput::kPipe) {
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      throw IoError::fromErrno("cannot start " + request.argv[0]);
    }
    // dup2 onto 0 clears close-on-exec on the child's copy only.
    posix_spawn_file_actions_adddup2(actions.get(), pipeFds[0], 0);
  }
  if (request.stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(actions.get(), request.stdoutFd, 1);
  } else if (request.stdoutPath) {
    posix_spawn_file_actions_addopen(actions.get(), 1, request.stdoutPath->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  if (request.stderrFd >= 0) {
    posix_spawn_file_actions_adddup2(actions.get(), request.stderrFd, 2);
  } else if (request.stderrPath) {
    posix_spawn_file_actions_addopen(actions.get(), 2, request.stderrPath->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  if (request.workingDir) {
    posix_spawn_file_actions_addchdir_np(actions.get(), request.workingDir->c_str());
  }
  // Descriptors the caller did not mark close-on-exec (its own redirections, locks it
  // holds) would otherwise live, and keep their locks, as long as the child.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  // The child starts with no blocked signals and default dispositions for the ones a
  // caller may have changed, whatever the calling thread had set.
  SpawnAttributes attr;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGWINCH);
  posix_spawnattr_setsigmask(attr.get(), &none);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  // The mask and default set stored above take effect only with these flags.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(attr.get(), flags);

  auto argv = pointers(request.argv);
  std::vector<char*> envp;
  // A present but empty env yields an array holding just the null, so the child gets an empty
  // environment; an absent one falls back to environ.
  if (request.env) envp = pointers(*request.env);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], actions.get(), attr.get(), argv.data(),
                          request.env ? envp.data() : environ);
  // The child has its own copy on descriptor 0, so this end is closed whether or not the start
  // succeeded.
  if (pipeFds[0] >= 0) ::close(pipeFds[0]);
  if (rc != 0) {
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    // posix_spawnp returns its error code instead of setting errno, so rc is handed on.
    throw IoError::fromErrno("cannot start " + request.argv[0], rc);
  }
  return std::shared_ptr<Process>(new Process(pid, true, pipeFds[1]));
}

Process::~Process() {
  if (stdinWriter_ >= 0) ::close(stdinWriter_);
}

std::shared_ptr<Process> Process::of(long pid) {
  return std::shared_ptr<Process>(new Process(pid, false));
}

// For a child this also reaps: WNOHANG returns 0 while it runs, and otherwise the status is kept
// for later calls. A failed waitpid is stored as -1, which counts as ended.
bool Process::isAlive() {
  std::lock_guard lock(mutex_);
  if (exitStatus_) return false;
  if (!child_) return isProcessAlive(pid_);
  int raw = 0;
  pid_t r = ::waitpid(static_cast<pid_t>(pid_), &raw, WNOHANG);
  if (r == 0) return true;
  exitStatus_ = r > 0 ? statusOf(raw) : -1;
  return false;
}

// An ended child keeps its pid until it is reaped, and reaping happens under this same mutex, so
// the check and the signal cannot be split by the pid being reused.
void Process::kill(int signal) {
  std::lock_guard lock(mutex_);
  if (exitStatus_) return;
  ::kill(static_cast<pid_t>(pid_), signal);
}

int Process::waitFor() {
  // waitpid works only on children, so other processes are polled. This runs before the lock is
  // taken because isAlive() locks the same non-recursive mutex.
  if (!child_) {
    while (isAlive()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return -1;
  }
  std::lock_guard lock(mutex_);
  if (exitStatus_) return *exitStatus_;
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(pid_), &raw, 0);
  } while (r < 0 && errno == EINTR);
  exitStatus_ = r > 0 ? statusOf(raw) : -1;
  return *exitStatus_;
}

int Process::waitFor(CaughtSignals& forward) {
  if (!child_) return waitFor();
  std::lock_guard lock(mutex_);
  if (exitStatus_) return *exitStatus_;
  // Readable once the child has ended; without it (an older kernel) the wait polls.
  const UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid_), 0)));
  for (;;) {
    int raw = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(pid_), &raw, WNOHANG);
    if (r > 0) {
      exitStatus_ = statusOf(raw);
      return *exitStatus_;
    }
    if (r < 0 && errno != EINTR) {
      exitStatus_ = -1;
      return -1;
    }
    // Reached only while the child is unreaped, so the pid still belongs to it.
    for (int signal : forward.take()) ::kill(static_cast<pid_t>(pid_), signal);
    // A signal arriving after take() leaves its byte in the pipe, so poll returns at once and the
    // signal is not missed. Without a pidfd only the first entry is watched, and a 10 ms timeout
    // brings the loop back to waitpid.
    pollfd events[2] = {{forward.fd(), POLLIN, 0}, {ended.get(), POLLIN, 0}};
    (void)::poll(events, ended ? 2 : 1, ended ? -1 : 10);
  }
}

}  // namespace platform
