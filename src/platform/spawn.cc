/*
 * Gathers everything one child start needs, then hands it to posix_spawn in a single call. The
 * set-up methods do not raise: they pass their results to note(), and spawn() raises the first
 * failure before any process exists. The actions take effect in the child in the order of the
 * calls, so a relative path opened after changeFolder resolves in the new folder.
 */
#include "platform/spawn.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/io_error.h"

extern char** environ;

namespace platform {
namespace {

// The search path when "PATH" is not set.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

// The result points into the strings of `texts`, which must outlive it unchanged. The null at the
// end is how posix_spawn finds the end of the array: two texts give three entries.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

// Without these two flags posix_spawn ignores the signal mask and the default set prepared below.
SpawnSetup::SpawnSetup() : flags_(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) {
  note(posix_spawn_file_actions_init(&actions_));
  note(posix_spawnattr_init(&attributes_));
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGWINCH);
  note(posix_spawnattr_setsigmask(&attributes_, &none));
  note(posix_spawnattr_setsigdefault(&attributes_, &defaults));
}

SpawnSetup::~SpawnSetup() {
  posix_spawnattr_destroy(&attributes_);
  posix_spawn_file_actions_destroy(&actions_);
}

// Keeps the first failure; later results do not replace it.
void SpawnSetup::note(int result) {
  if (error_ == 0) error_ = result;
}

void SpawnSetup::open(int fd, const std::string& path, int flags, mode_t mode) {
  note(posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, mode));
}

void SpawnSetup::duplicate(int from, int to) {
  note(posix_spawn_file_actions_adddup2(&actions_, from, to));
}

void SpawnSetup::changeFolder(const std::string& folder) {
  note(posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str()));
}

void SpawnSetup::newSession() { flags_ |= POSIX_SPAWN_SETSID; }

pid_t SpawnSetup::spawn(const std::string& program, const std::vector<std::string>& argv,
                        const std::vector<std::string>* environment, std::string_view failure) {
  // The last action, so it closes whatever the earlier ones left above the standard three.
  note(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1));
  // Written only now, because newSession() may have added to the flags since construction.
  note(posix_spawnattr_setflags(&attributes_, flags_));
  if (error_ != 0) throw IoError::fromErrno(failure, error_);
  std::vector<char*> args = pointers(argv);
  std::vector<char*> envp;
  if (environment != nullptr) envp = pointers(*environment);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions_, &attributes_, args.data(),
                               environment != nullptr ? envp.data() : environ);
  if (rc != 0) throw IoError::fromErrno(failure, rc);
  return pid;
}

std::string programSearchPath() {
  return Environment::live().get("PATH").value_or(std::string(kDefaultSearchPath));
}

int exitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  // A program ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

}  // namespace platform
