#include "kelv/launcher/term_info.h"

#include <unistd.h>

#include <atomic>
#include <optional>
#include <stdexcept>

#include "kelv/launcher/jline_native_loader.h"
#include "kelv/launcher/native_terminal.h"
#include "platform/command_runner.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "platform/text_file.h"

namespace kelv::launcher {

namespace fs = std::filesystem;

struct TermInfo::State {
  TermInfoSettings settings;
  bool canUseNativeTerminal = false;
  std::atomic<std::shared_ptr<const std::string>> memoizedTerminalDims;
};

namespace {

constexpr std::string_view kNoSize = "0 0";
constexpr std::string_view kUnmeasurableConsole = "78 24";
// The search path a program start uses when "PATH" is not set.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

// A 32-bit decimal integer with an optional sign, the whole text.
int parseDecimalInt(std::string_view text) {
  const std::optional<int> value = platform::parseDecimal<int>(text);
  if (!value) throw std::invalid_argument("Not a decimal integer: \"" + std::string(text) + "\"");
  return *value;
}

}  // namespace

TermInfo::TermInfo(TermInfoSettings settings) : state_(std::make_shared<State>()) {
  state_->settings = std::move(settings);
  if (state_->settings.hasConsole && state_->settings.sizeQuery) {
    try {
      (void)state_->settings.sizeQuery();
      state_->canUseNativeTerminal = true;
    } catch (...) {
      state_->canUseNativeTerminal = false;
    }
  }
}

TermInfo& TermInfo::process(bool hasConsole) {
  static TermInfo* const instance = [hasConsole] {
    try {
      // Without a console the library never measures here (every check is "0 0"), and
      // loading it is a good part of a start's cost; the build tool's processes load it
      // from its installed place, so it is installed all the same.
      if (hasConsole) {
        JLineNativeLoader::initJLineNative();
      } else {
        JLineNativeLoader::installJLineNative();
      }
    } catch (...) {
      // The terminal size is optional: without the native library the checks fall back
      // to "tput" and the fixed texts.
    }
    TermInfoSettings settings;
    settings.hasConsole = hasConsole;
    settings.sizeQuery = [] { return TerminalLibrary::size(); };
    settings.searchPath =
        platform::Environment::process().get("PATH").value_or(std::string(kDefaultSearchPath));
    settings.errorFd = STDERR_FILENO;
    return new TermInfo(std::move(settings));  // never destroyed: its threads outlive main
  }();
  return *instance;
}

bool TermInfo::canUseNativeTerminal() const { return state_->canUseNativeTerminal; }

std::optional<std::string> TermInfo::memoizedTerminalDims() const {
  const std::shared_ptr<const std::string> text = state_->memoizedTerminalDims.load();
  if (!text) return std::nullopt;
  return *text;
}

int TermInfo::getTerminalDim(std::string_view dimension, bool passErrors) const {
  platform::Command tput;
  tput.argv = {"tput", std::string(dimension)};
  tput.searchPath = state_->settings.searchPath;
  tput.errors = passErrors ? platform::CommandErrors::kInherit : platform::CommandErrors::kDiscard;
  tput.inheritedErrorFd = state_->settings.errorFd;
  // tput looks for the terminal on its standard streams, standard input included.
  tput.input = platform::CommandInput::kInherit;
  const platform::CommandResult run = platform::runCommand(tput);
  if (run.exitStatus != 0) throw std::runtime_error("tput failed");
  return parseDecimalInt(platform::trim(run.output));
}

bool TermInfo::hasConsole() const { return state_->settings.hasConsole; }

bool TermInfo::checksMayUseTput() const {
  return state_->settings.hasConsole && !state_->canUseNativeTerminal;
}

bool TermInfo::checkTputExists() const {
  try {
    (void)getTerminalDim("cols", false);
    (void)getTerminalDim("lines", false);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TermInfo::writeTerminalDims(bool tputExists, const fs::path& runFolder) const {
  const State& s = *state_;
  std::string text;
  if (!s.settings.hasConsole) {
    text = kNoSize;
  } else if (s.canUseNativeTerminal) {
    try {
      const platform::TerminalSize size = s.settings.sizeQuery();
      text = std::to_string(size.columns) + " " + std::to_string(size.lines);
    } catch (const std::exception&) {
      text = kNoSize;
    }
  } else if (!tputExists) {
    text = kUnmeasurableConsole;
  } else {
    try {
      const int columns = getTerminalDim("cols", true);
      const int lines = getTerminalDim("lines", true);
      text = std::to_string(columns) + " " + std::to_string(lines);
    } catch (const std::exception&) {
      text = kNoSize;
    }
  }
  auto current = std::make_shared<const std::string>(text);
  const std::shared_ptr<const std::string> previous =
      state_->memoizedTerminalDims.exchange(std::move(current));
  // The size is live state, rewritten every time it changes: no need to wait for the disk.
  if (!previous || *previous != text) {
    platform::writeFileAtomically(runFolder / "terminfo", text, platform::Durability::kVisibleOnly);
  }
}

}  // namespace kelv::launcher
