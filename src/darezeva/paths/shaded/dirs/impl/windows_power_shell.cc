/*
 * Resolves Windows known-folder identifiers by running a generated PowerShell script and reading
 * one output line per identifier. Answers are matched to identifiers by position alone, so the
 * script builder and the line parser must keep the same order. The lookup encodes the script, then
 * tries candidate programs from the Path variable and, if none of them runs, from default
 * locations. Environment, file checks, process runs and debug output are reached through the
 * host's members, so another host can replace them without a change to the search.
 */
#include "darezeva/paths/shaded/dirs/impl/windows_power_shell.h"

#include <exception>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "platform/base64.h"
#include "platform/command_runner.h"
#include "platform/environment.h"
#include "platform/error_stream.h"
#include "platform/io_error.h"
#include "platform/system_properties.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "platform/utf16.h"

namespace darezeva::paths::shaded::dirs::impl {
namespace {

// Three lines open a script block, make the console write UTF-8 and declare the class
// Dir; the variable part calls it and closes the block.
constexpr std::string_view kFixedScript = R"ps(& {
[Console]::OutputEncoding = [System.Text.Encoding]::UTF8
Add-Type @"
using System;
using System.Runtime.InteropServices;
public class Dir {
  [DllImport("shell32.dll")]
  private static extern int SHGetKnownFolderPath(ref Guid folderId, uint flags, IntPtr token, out IntPtr path);
  public static string GetKnownFolderPath(string folderId) {
    Guid folder = new Guid(folderId);
    IntPtr path;
    if (SHGetKnownFolderPath(ref folder, 0, IntPtr.Zero, out path) != 0) return "";
    string resolved = Marshal.PtrToStringUni(path);
    Marshal.FreeCoTaskMem(path);
    return resolved;
  }
}
"@
)ps";
// Base64 pads a short last group with "=", which must not stand in the middle of the joined text.
// Each ASCII character becomes 2 bytes, so 600 characters give 1200 bytes, 400 groups and 1600
// Base64 characters without padding. An edit of the script must keep it ASCII and its length a
// multiple of 3.
static_assert(kFixedScript.size() % 3 == 0, "the fixed part's Base64 must end on a whole group");

constexpr std::string_view kNotFound =
    "Couldn't find pwsh.exe or powershell.exe on path or in default system locations";

std::string base64Utf16Le(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : platform::toUtf16(text)) {
    // The low byte goes first: "A" (0x0041) becomes 41 00.
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return platform::base64Encode(bytes);
}

// The value of the variable whose name is `name` in any letter case (as Windows matches
// names), the first such in the environment's order.
std::optional<std::string> windowsVariable(const platform::Environment& env,
                                           std::string_view name) {
  const std::string lower = platform::toLowerAscii(name);
  for (const auto& [key, value] : env.all()) {
    if (platform::toLowerAscii(key) == lower) return value;
  }
  return std::nullopt;
}

// "X:\..." or "\\server\...": a path that does not depend on the working folder.
bool isAbsoluteWindowsPath(std::string_view path) {
  const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  // A drive-relative path such as "C:tools" fails here, since its third character is no separator;
  // "C:\" is the shortest drive path accepted.
  if (path.size() >= 3 && path[1] == ':' && isSeparator(path[2])) {
    const char drive = path[0];
    return (drive >= 'a' && drive <= 'z') || (drive >= 'A' && drive <= 'Z');
  }
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

std::string joinWindows(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.ends_with('\\') && !out.ends_with('/')) out += '\\';
  out += name;
  return out;
}

}  // namespace

PowerShellHost PowerShellHost::process() {
  PowerShellHost host;
  host.env = &platform::Environment::live();
  host.props = &platform::SystemProperties::global();
  host.exists = [](const std::string& path) {
    std::error_code ec;
    // The error_code overload turns a failed check into false, so the search moves on instead of
    // ending with an exception.
    return std::filesystem::exists(path, ec);
  };
  host.listFolder = [](const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened gives no names, and an error midway ends the loop with the
    // names read so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    return names;
  };
  host.run = [](const std::string& program, const std::vector<std::string>& args) {
    platform::Command command;
    command.argv.push_back(program);
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.errors = platform::CommandErrors::kInherit;
    return platform::runCommand(command).output;
  };
  host.debug = &platform::standardErrorStream();
  return host;
}

std::string_view WindowsPowerShell::fixedScript() { return kFixedScript; }

std::string WindowsPowerShell::variableScript(const std::vector<std::string>& guids) {
  std::string out;
  // The script's method returns "" when the shell call fails, which still prints a line, so later
  // answers keep their positions.
  for (const std::string& guid : guids) out += "[Dir]::GetKnownFolderPath(\"" + guid + "\")\n";
  out += "}";
  return out;
}

std::string WindowsPowerShell::encodedCommand(const std::vector<std::string>& guids) {
  // Built on first use and never destroyed, so it stays usable during process exit.
  static const auto* const fixed = new std::string(base64Utf16Le(kFixedScript));
  return *fixed + base64Utf16Le(variableScript(guids));
}

std::vector<std::optional<std::string>> WindowsPowerShell::answers(std::string_view output,
                                                                   std::size_t count) {
  std::vector<std::optional<std::string>> out(count);
  std::size_t pos = 0;
  // An empty line is an empty answer, not an absent one: "A\r\n\r\nB" with a count of 3 gives "A",
  // "" and "B", while "A" alone leaves the other two absent.
  for (std::size_t i = 0; i < count && pos < output.size(); ++i) {
    // A line ends at "\n", "\r" or "\r\n"; a last line may have no end.
    const std::size_t end = std::min(output.find_first_of("\r\n", pos), output.size());
    std::string line(output.substr(pos, end - pos));
    if (i == 0 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    out[i] = std::move(line);
    pos = end;
    // Steps over one end-of-line character, and over a second only for "\r\n"; taking any run of
    // them would swallow empty answers and shift the rest.
    if (pos < output.size() && output[pos++] == '\r' && pos < output.size() &&
        output[pos] == '\n') {
      ++pos;
    }
  }
  return out;
}

bool WindowsPowerShell::debugOn(const platform::Environment& env,
                                const platform::SystemProperties& props) {
  if (env.get("DAREZEVA_DIRECTORIES_POWERSHELL_DEBUG") == "true") return true;
  const std::optional<std::string> prop = props.get("darezeva.directories.powershell-debug");
  return prop && platform::compareUtf16IgnoreCase(*prop, "true") == 0;
}

std::vector<std::optional<std::string>> WindowsPowerShell::search(
    const std::vector<std::string>& folders, const std::vector<std::string>& args,
    std::size_t count) const {
  std::optional<platform::IoError> first;
  for (const std::string& folder : folders) {
    for (std::string_view name : {"powershell.exe", "pwsh.exe"}) {
      const std::string program = joinWindows(folder, name);
      if (!host_.exists(program)) continue;
      if (debugOn(*host_.env, *host_.props) && host_.debug != nullptr) {
        std::string line = "Running command " + program;
        for (const std::string& a : args) line += " " + a;
        *host_.debug << line << std::endl;
      }
      try {
        // The first program that runs decides the result, even if its output holds fewer lines
        // than asked for. Only an IoError leads on to the next candidate.
        return answers(host_.run(program, args), count);
      } catch (const platform::IoError& e) {
        if (!first) first = e;
      }
    }
  }
  if (first) throw *first;
  throw platform::IoError("no directories");
}

std::vector<std::optional<std::string>> WindowsPowerShell::winDirs(
    const std::vector<std::string>& guids) {
  const std::vector<std::string> args = {"-NoProfile", "-EncodedCommand", encodedCommand(guids)};
  std::vector<std::string> onPath;
  if (const std::optional<std::string> path = windowsVariable(*host_.env, "Path")) {
    std::size_t start = 0;
    // The "<=" lets an entry that starts at the very end be read as empty, which substr allows;
    // "C:\A;;D:\B" splits into "C:\A", "" and "D:\B", and the empty one is dropped.
    while (start <= path->size()) {
      const std::size_t end = std::min(path->find(';', start), path->size());
      const std::string entry = path->substr(start, end - start);
      if (isAbsoluteWindowsPath(entry)) onPath.push_back(entry);
      start = end + 1;
    }
  }
  if (!onPath.empty()) {
    try {
      return search(onPath, args, guids.size());
    } catch (const platform::IoError&) {
      // Falls back to the default locations below.
    }
  }
  std::optional<std::string> systemRoot = windowsVariable(*host_.env, "SystemRoot");
  // A relative SystemRoot is treated like a missing one, so the fallback never depends on the
  // working folder.
  if (!systemRoot || !isAbsoluteWindowsPath(*systemRoot)) systemRoot = "C:\\Windows";
  std::vector<std::string> fallback = {*systemRoot + "\\System32\\WindowsPowerShell\\v1.0\\"};
  const std::string programFiles = "C:\\Program Files\\Powershell";
  // Each name found becomes a candidate folder without a check of its kind; search skips those
  // that hold neither program.
  for (const std::string& name : host_.listFolder(programFiles)) {
    fallback.push_back(programFiles + "\\" + name);
  }
  try {
    return search(fallback, args, guids.size());
  } catch (const platform::IoError&) {
    // Must be called inside the handler, because it nests the exception being handled.
    std::throw_with_nested(std::runtime_error(std::string(kNotFound)));
  }
}

WindowsFactory WindowsDefault::factory() {
  // The host is built at each call of the factory, not when the factory is made.
  return [] { return std::make_unique<WindowsPowerShell>(PowerShellHost::process()); };
}

}  // namespace darezeva::paths::shaded::dirs::impl
