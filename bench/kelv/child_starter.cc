// The floor of the no-daemon start: a program that starts one child with the launcher's
// standard streams, waits for it and exits with its exit code, and does nothing else (no
// options, configuration, value cache, run folder or environment changes). What it adds
// to its child is what any launcher that runs the build tool as a child process costs on
// this machine: one more process start and exit, the spawn, and the wake-ups at the
// child's start and end.
//
// Usage: kelv_child_starter <program> [argument ...]
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: kelv_child_starter <program> [argument ...]\n", stderr);
    return 2;
  }
  pid_t pid = 0;
  if (const int error = ::posix_spawn(&pid, argv[1], nullptr, nullptr, argv + 1, environ)) {
    std::fprintf(stderr, "kelv_child_starter: cannot start %s (error %d)\n", argv[1], error);
    return 127;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
