// A program run as a user would run it in a terminal window: on the slave side of a fresh
// pseudo-terminal of a given size, which is its controlling terminal, in a session of its
// own. Its output is read and kept so it never blocks; the window can be resized. Killed
// and reaped when the object goes (also after a failed assertion).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class PtyProcess {
 public:
  // Starts `argv` (argv[0] a path) with exactly the environment `env` ("NAME=value"
  // entries) on a terminal of `columns` by `lines`. Raises std::runtime_error when the
  // terminal or the process cannot be made.
  PtyProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             unsigned short columns, unsigned short lines);
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;
  ~PtyProcess();

  // Resizes the terminal window; the program's foreground group gets the
  // window-size-change signal.
  void resize(unsigned short columns, unsigned short lines);
  // Everything the program has written to the terminal so far.
  std::string output() const;
  // Waits up to `limit` for the program to end and its output to be read to the end; its
  // exit status (128 + signal number when a signal ended it), or nothing on time-out.
  std::optional<int> waitFor(std::chrono::milliseconds limit);

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> drained_{false};
  mutable std::mutex mutex_;
  std::string output_;
  std::thread reader_;
};

}  // namespace test_support
