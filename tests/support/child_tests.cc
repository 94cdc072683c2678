/*
 * Starts this test binary again as a child process with a chosen environment and collects what it
 * did. runTestsInChild builds the environment and arguments, sends the child's output to temporary
 * files, waits for its end and reads the files into a ChildRun. ChildRun::passed then judges the
 * run by exit status and by GoogleTest's printed summary.
 */
#include "tests/support/child_tests.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace test_support {

bool ChildRun::passed() const {
  // Status 0 is not enough, since GoogleTest also exits with 0 when tests are skipped or the
  // filter matches none.
  return status == 0 && out.find("[  PASSED  ]") != std::string::npos &&
         out.find("[  SKIPPED ]") == std::string::npos &&
         out.find("[  PASSED  ] 0 tests") == std::string::npos;
}

ChildRun runTestsInChild(std::string_view filter, const std::map<std::string, std::string>& set,
                         const std::vector<std::string>& unsetPrefixes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    // The parent's run settings (its shard, its report, its premature-exit file) are its
    // own: the child runs the filtered tests whole and writes no file of the parent's.
    bool drop = set.contains(name) || name.starts_with("GTEST_") ||
                name == "TEST_PREMATURE_EXIT_FILE" || name == "XML_OUTPUT_FILE";
    for (const std::string& prefix : unsetPrefixes) drop = drop || name.starts_with(prefix);
    if (!drop) env.push_back(entry);
  }
  // Inherited entries with these names were dropped above, so each name appears once, with the
  // given value.
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  // These pointers lead into the strings of env, which must not change from here until the spawn.
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string program = "/proc/self/exe";
  std::string filterArg = "--gtest_filter=" + std::string(filter);
  std::vector<char*> argv = {program.data(), filterArg.data(), nullptr};

  // Files, unlike pipes, cannot fill up and block the child while the parent just waits.
  ScopedTempDir dir;
  const std::string outPath = dir.file("out");
  const std::string errPath = dir.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly, so errno is not consulted.
  if (error != 0)
    throw std::runtime_error(std::string("cannot start the child: ") + std::strerror(error));

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for the child");
  }
  ChildRun run;
  // A child killed by signal 9, for example, gets status 137.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = readFile(outPath).value_or("");
  run.err = readFile(errPath).value_or("");
  return run;
}

}  // namespace test_support
