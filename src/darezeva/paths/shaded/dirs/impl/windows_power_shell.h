// The known-folder lookup through PowerShell: one process answers every identifier of a
// call, by a script that asks the shell library ("SHGetKnownFolderPath") and prints one
// path per line as UTF-8.
//
// PowerShell ("powershell.exe", then "pwsh.exe") is looked for in each absolute folder of
// the "Path" variable in order, never in the working folder (empty and relative entries
// are skipped), then under "SystemRoot" and "C:\Program Files\Powershell". A program
// that fails to start is passed over; the first failure is kept for the report.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/paths/shaded/dirs/impl/windows.h"

namespace platform {
class Environment;
class SystemProperties;
}  // namespace platform

namespace darezeva::paths::shaded::dirs::impl {

// What the lookup touches of the world.
struct PowerShellHost {
  const platform::Environment* env = nullptr;
  const platform::SystemProperties* props = nullptr;
  // Whether something exists at the path.
  std::function<bool(const std::string& path)> exists;
  // The names in a folder, in listing order; none when it cannot be listed.
  std::function<std::vector<std::string>(const std::string& folder)> listFolder;
  // Runs the program with the arguments (standard error left as it is) and gives its
  // standard output; raises platform::IoError when it cannot be started or read.
  std::function<std::string(const std::string& program, const std::vector<std::string>& args)> run;
  // Where debug lines go.
  std::ostream* debug = nullptr;

  // This process's environment, global properties, files and processes; standard error.
  static PowerShellHost process();
};

class WindowsPowerShell final : public Windows {
 public:
  explicit WindowsPowerShell(PowerShellHost host) : host_(std::move(host)) {}

  // Raises std::runtime_error "Couldn't find pwsh.exe or powershell.exe on path or in
  // default system locations", with the search's platform::IoError nested, when no
  // PowerShell could be run; a read failure of the output propagates.
  [[nodiscard]] std::vector<std::optional<std::string>> winDirs(
      const std::vector<std::string>& guids) override;

  // The fixed part of the script: 600 characters, so that its UTF-16 bytes (1200) are a
  // multiple of 3 and its Base64 form can be joined with that of the variable part.
  static std::string_view fixedScript();
  // The variable part: one "[Dir]::GetKnownFolderPath(\"<id>\")" line per identifier and "}".
  [[nodiscard]] static std::string variableScript(const std::vector<std::string>& guids);
  // The argument of "-EncodedCommand": the Base64 of the script's UTF-16LE bytes, the
  // fixed part's encoded once per process.
  [[nodiscard]] static std::string encodedCommand(const std::vector<std::string>& guids);
  // The first `count` lines of `output` (a byte-order mark before the first one
  // dropped); lines the output does not hold are absent.
  [[nodiscard]] static std::vector<std::optional<std::string>> answers(std::string_view output,
                                                                       std::size_t count);
  // Whether the debug lines are on: "DAREZEVA_DIRECTORIES_POWERSHELL_DEBUG" is exactly
  // "true", or "darezeva.directories.powershell-debug" is "true" in any letter case.
  [[nodiscard]] static bool debugOn(const platform::Environment& env,
                                    const platform::SystemProperties& props);

 private:
  std::vector<std::optional<std::string>> search(const std::vector<std::string>& folders,
                                                 const std::vector<std::string>& args,
                                                 std::size_t count) const;

  PowerShellHost host_;
};

// The default lookup factory: a WindowsPowerShell over the process's host.
class WindowsDefault {
 public:
  WindowsDefault() = delete;
  [[nodiscard]] static WindowsFactory factory();
};

}  // namespace darezeva::paths::shaded::dirs::impl
