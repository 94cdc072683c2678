/*
 * Runs a program on a pseudo-terminal and gathers what it prints. The constructor forks the child
 * and starts a reader thread, which appends to output_ under mutex_ until the terminal ends or
 * stop_ is set. waitFor first reaps the child and then waits for the reader, so that output()
 * called after it returns a status has the text up to the end.
 */
#include "tests/support/pty_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace test_support {

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       unsigned short columns, unsigned short lines) {
  if (argv.empty()) throw std::runtime_error("PtyProcess: empty argument list");
  // Everything the child needs is built before the fork: it only calls execve.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  struct winsize ws {};
  ws.ws_col = columns;
  ws.ws_row = lines;
  pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  reader_ = std::thread([this] {
    char buf[4096];
    while (!stop_) {
      struct pollfd p {
        master_, POLLIN, 0
      };
      // The 20 ms limit lets the loop look at stop_ again even when the child prints nothing.
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) {
        const std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;  // the terminal's last user is gone (EIO)
      }
    }
    drained_ = true;
  });
}

PtyProcess::~PtyProcess() {
  // A set status_ means the child was already reaped, and its pid may by then belong to another
  // process, so it must not be signalled.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The reader must be gone before the descriptor it polls is closed.
  stop_ = true;
  reader_.join();
  ::close(master_);
}

void PtyProcess::resize(unsigned short columns, unsigned short lines) {
  struct winsize ws {};
  ws.ws_col = columns;
  ws.ws_row = lines;
  if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) throw std::runtime_error("TIOCSWINSZ failed");
}

std::string PtyProcess::output() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

std::optional<int> PtyProcess::waitFor(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int raw = 0;
    const pid_t got = ::waitpid(pid_, &raw, WNOHANG);
    if (got == pid_) {
      // A death by signal is given as 128 plus its number, as shells do: SIGKILL, 9, gives 137.
      status_ = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
      break;
    }
    if (got < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Shares the one deadline with the loop above. If it passes here, status_ stays set, and a later
  // call goes straight to this wait.
  while (!drained_) {
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

}  // namespace test_support
