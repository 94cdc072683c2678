// Operations shared by the launcher and the daemon client: the console test, variable
// interpolation of configuration values, located error reports and the reader of the
// build header at the top of a build file.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelv::constants {

// Interpolation variables: name to value.
using EnvVars = std::map<std::string, std::string, std::less<>>;

// An ill-formed build header block; the message is the located error report.
class BuildHeaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Util {
 public:
  Util() = delete;

  // Whether this process has an interactive console; decided once, on first use.
  static bool hasConsole();

  // The console decision: no console is false; a console that cannot be asked
  // (`interactive` absent) counts as a terminal.
  static bool decideHasConsole(bool consolePresent, std::optional<bool> interactive);

  // Replaces "$NAME", "${NAME}" (NAME: [A-Z_][A-Z0-9_]*) with the variable's value and
  // "$$" / "${$}" with "$". A name missing from `vars` is handed to `onMissing`, whose
  // result is inserted (or which throws). Values are inserted literally.
  static std::string interpolateEnvVars(
      std::string_view text, const EnvVars& vars,
      const std::function<std::string(const std::string& name)>& onMissing);

  // As above, with the handler that raises std::invalid_argument
  // "Cannot interpolate missing env var '<name>'".
  static std::string interpolateEnvVars(std::string_view text, const EnvVars& vars);

  // "file:line:col\n<line text>\n<caret line>\n<message>"; the location is the file
  // name alone when either number is negative; the caret line is col-1 blanks and
  // `caretCount` carets when col >= 1, else empty.
  static std::string formatError(std::string_view fileName, int lineNum, int colNum,
                                 std::string_view lineText, std::string_view message,
                                 int caretCount);

  // The general form with one caret, prefixed by "[error] ".
  static std::string formatError(std::string_view fileName, int lineNum, int colNum,
                                 std::string_view lineText, std::string_view message);

  // The build header of a build file: the whole file for a ".yaml" name, else the
  // "//|" block at the top of the file, without the prefix, joined by "\n". Raises
  // BuildHeaderError for an ill-formed block and std::system_error when the file
  // cannot be read or is not UTF-8.
  static std::string readBuildHeader(const std::filesystem::path& path, std::string_view fileName);

  // Raises BuildHeaderError with the short error report for line `lineIndex` + 1,
  // column 1.
  [[noreturn]] static void throwBuildHeaderError(std::string_view fileName, int lineIndex,
                                                 std::string_view lineText,
                                                 std::string_view message);
};

}  // namespace kelv::constants
