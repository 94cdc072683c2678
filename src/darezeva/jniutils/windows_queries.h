// The three questions the system asks the Windows native bridge, with the answer
// conventions they rely on. Asked only on Windows; each goes through NativeApi::get and
// raises what it raises.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "darezeva/jniutils/terminal_size.h"

namespace darezeva::jniutils {

// A text that is not a decimal 32-bit integer: "For input string: \"<text>\"".
class NumberFormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class WindowsAnsiTerminal {
 public:
  WindowsAnsiTerminal() = delete;
  // The console size: the answer width ":" height. An answer starting with "error:"
  // raises platform::IoError "Error getting terminal size: <rest>"; one without ":"
  // raises std::runtime_error "Unexpected output from native method: '<answer>'"; a part
  // that is not a decimal integer (optional sign, no blanks) raises NumberFormatError.
  [[nodiscard]] static TerminalSize terminalSize();
  // The same rules over one answer.
  [[nodiscard]] static TerminalSize parseTerminalSize(std::string_view answer);
};

class WindowsEnvironmentVariables {
 public:
  WindowsEnvironmentVariables() = delete;
  // The user environment variable `name`: nothing when unset; an answer starting with "E"
  // raises platform::IoError "Error getting user environment variable <name>: <rest>";
  // any other answer is the value after its first character (a status mark).
  [[nodiscard]] static std::optional<std::string> get(std::string_view name);
  // The same rules over one answer (already converted from its byte string).
  [[nodiscard]] static std::optional<std::string> parseAnswer(
      std::string_view name, const std::optional<std::string>& answer);
};

class WindowsKnownFolders {
 public:
  WindowsKnownFolders() = delete;
  // The bridge's answer for the folder identifier, unchanged (even when empty).
  [[nodiscard]] static std::string knownFolderPath(const std::string& folderId);
};

}  // namespace darezeva::jniutils
