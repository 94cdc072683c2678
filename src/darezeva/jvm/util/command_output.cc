/*
 * Runs a command through the platform's runner and turns its exit status into either the captured
 * text or the code.
 */
#include "darezeva/jvm/util/command_output.h"

#include "platform/command_runner.h"

namespace darezeva::jvm::util {

std::shared_ptr<const CommandOutput> CommandOutput::defaultRunner() {
  // The shared pointer is allocated once and never deleted, so the runner remains usable even
  // while other static objects are being destroyed at exit.
  static const std::shared_ptr<const CommandOutput>* const runner =
      new std::shared_ptr<const CommandOutput>(std::make_shared<DefaultCommandOutput>());
  return *runner;
}

CommandOutput::Result CommandOutput::DefaultCommandOutput::run(
    const std::vector<std::string>& command, bool /*keepErrorOutput*/,
    const Environment& environment) const {
  platform::Command run;
  run.argv = command;
  run.environment = environment;
  run.searchPath = searchPath_;
  run.errors = platform::CommandErrors::kMerge;
  run.input = platform::CommandInput::kInherit;
  platform::CommandResult result = platform::runCommand(run);
  if (result.exitStatus != 0) return std::unexpected(result.exitStatus);
  return std::move(result.output);
}

}  // namespace darezeva::jvm::util
