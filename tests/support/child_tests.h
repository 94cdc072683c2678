// Running some tests of this test binary in a child process, for the settings a process
// reads once: the child starts with its own environment and reads them afresh.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct ChildRun {
  // The exit status, or 128 + the signal number when a signal ended the child.
  int status = -1;
  std::string out;
  std::string err;
  // Whether the child ran at least one test and every one passed (none skipped).
  [[nodiscard]] bool passed() const;
};

// Runs this binary (/proc/self/exe) with "--gtest_filter=" + `filter`, and waits for it.
// Its environment is this process's without the test framework's run settings (shards,
// report, premature-exit file) and the variables whose names start with one of
// `unsetPrefixes`, plus `set`. Raises std::runtime_error when the child cannot start.
[[nodiscard]] ChildRun runTestsInChild(std::string_view filter,
                                       const std::map<std::string, std::string>& set,
                                       const std::vector<std::string>& unsetPrefixes = {});

}  // namespace test_support
