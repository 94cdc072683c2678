// Running an auxiliary program and capturing what it prints, such as a terminal or
// Java runtime probe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program file that `name` denotes: `name` itself when it holds a "/", else the
// first executable regular file `dir/name` over the ":"-separated folders of
// `searchPath` (an empty entry is the working folder). Nothing when none is found.
std::optional<std::string> findOnSearchPath(std::string_view name, std::string_view searchPath);

// How a captured run ended: its exit status (128 + signal number when a signal ended
// it) and everything it wrote to its standard output.
struct CapturedOutput {
  int exitStatus = 0;
  std::string output;
};

// Runs argv[0] (found with findOnSearchPath over `searchPath`) with `argv`, no shell,
// in this process's environment and working folder. Standard input is inherited,
// standard output is captured, standard error goes to `errorFd` when given and is
// discarded otherwise. Waits for the program to end, without a time limit. Raises
// IoError when the program is not found or cannot be started.
CapturedOutput runCapturingOutput(const std::vector<std::string>& argv, std::string_view searchPath,
                                  std::optional<int> errorFd);

}  // namespace platform
