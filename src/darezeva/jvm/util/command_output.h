// Running an external command to its end and keeping what it printed: the runner of the
// Java home probes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/util/either.h"

namespace darezeva::jvm::util {

class CommandOutput {
 public:
  class DefaultCommandOutput;

  // Variables set over this process's environment for the command only.
  using Environment = std::vector<std::pair<std::string, std::string>>;
  // The captured output (exit code 0) or the exit code (any other).
  using Result = darezeva::util::Either<int, std::string>;

  virtual ~CommandOutput() = default;

  // Runs `command` (the program, then its arguments) and blocks the calling thread until
  // it has closed its output and ended. `keepErrorOutput` asks for the command's error
  // output in the result; `environment` is put over this process's environment in list
  // order (a later pair wins). A failure to start the program raises the starter's error
  // (platform::IoError); a non-zero exit code is a result, never an error.
  [[nodiscard]] virtual Result run(const std::vector<std::string>& command, bool keepErrorOutput,
                                   const Environment& environment) const = 0;
  // run with no extra variables.
  [[nodiscard]] Result run(const std::vector<std::string>& command, bool keepErrorOutput) const {
    return run(command, keepErrorOutput, {});
  }

  // The runner's printed form.
  [[nodiscard]] virtual std::string toString() const = 0;

  // The default runner, one shared instance (it holds no state).
  [[nodiscard]] static std::shared_ptr<const CommandOutput> defaultRunner();
};

// Runs the program found on the search path (without empty or relative entries, so the
// working folder is never searched), standard input inherited, standard output and
// standard error captured together whatever `keepErrorOutput` says; the output is kept
// as the bytes the program wrote. Immutable; safe to share between threads.
class CommandOutput::DefaultCommandOutput final : public CommandOutput {
 public:
  // `searchPath`: the ":"-separated folders programs are looked up in; this process's
  // "PATH" when absent.
  explicit DefaultCommandOutput(std::optional<std::string> searchPath = std::nullopt)
      : searchPath_(std::move(searchPath)) {}

  using CommandOutput::run;
  [[nodiscard]] Result run(const std::vector<std::string>& command, bool keepErrorOutput,
                           const Environment& environment) const override;
  // "DefaultCommandOutput".
  [[nodiscard]] std::string toString() const override { return "DefaultCommandOutput"; }

 private:
  std::optional<std::string> searchPath_;
};

}  // namespace darezeva::jvm::util
