#include "tests/support/process_settings.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace test_support {
namespace {

void setVariable(const std::string& name, const std::optional<std::string>& value) {
  const int rc = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  if (rc != 0) {
    throw std::runtime_error("cannot set " + name + ": " + std::string(std::strerror(errno)));
  }
}

// Runs `argv` (looked up on PATH) with the standard streams of this process, its output
// sent nowhere; whether it exits with status 0.
bool succeeds(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return false;
  (void)::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  (void)::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int rc = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr const char* kLatin1Locale = "en_US.ISO-8859-1";

}  // namespace

ScopedWorkingFolder::ScopedWorkingFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name,
                                                     const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* now = ::getenv(name_.c_str())) previous_ = now;
  setVariable(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  // The name was valid when set, so only memory can run out here; a destructor must
  // not raise for that.
  if (previous_) {
    (void)::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    (void)::unsetenv(name_.c_str());
  }
}

ScopedUmask::ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() { ::umask(previous_); }

ScopedLatin1Locale::ScopedLatin1Locale() : previous_(std::setlocale(LC_ALL, nullptr)) {
  // localedef answers 1 for warnings it still compiles through; the locale's presence is
  // what counts.
  (void)succeeds({"localedef", "-i", "en_US", "-f", "ISO-8859-1", folder_.file(kLatin1Locale)});
  if (!std::filesystem::exists(folder_.path() / kLatin1Locale)) return;
  localePath_.emplace("LOCPATH", folder_.path().string());
  active_ = std::setlocale(LC_ALL, kLatin1Locale) != nullptr;
}

ScopedLatin1Locale::~ScopedLatin1Locale() {
  if (active_) (void)std::setlocale(LC_ALL, previous_.c_str());
}

}  // namespace test_support
