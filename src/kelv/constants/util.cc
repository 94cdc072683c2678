#include "kelv/constants/util.h"

#include <unistd.h>

#include <vector>

#include "platform/text_file.h"

namespace kelv::constants {
namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNamePart(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// The length of a name at text[pos] ("$", or [A-Z_][A-Z0-9_]* taken greedily), 0 when
// none starts there.
std::size_t nameLength(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  if (text[pos] == '$') return 1;
  if (!isNameStart(text[pos])) return 0;
  std::size_t end = pos + 1;
  while (end < text.size() && isNamePart(text[end])) ++end;
  return end - pos;
}

// A reference found at a dollar sign: its name and the length of the whole match.
struct Reference {
  std::string_view name;
  std::size_t length = 0;
};

// Matches the pattern \$\{(\$|[A-Z_][A-Z0-9_]*)\}|\$(\$|[A-Z_][A-Z0-9_]*) at text[pos]
// (a dollar sign): the braced form first, then the bare form. Hand-written because
// the pattern is tiny and fixed; a regular-expression engine adds nothing here.
Reference referenceAt(std::string_view text, std::size_t pos) {
  if (pos + 1 < text.size() && text[pos + 1] == '{') {
    const std::size_t n = nameLength(text, pos + 2);
    if (n > 0 && pos + 2 + n < text.size() && text[pos + 2 + n] == '}') {
      return {text.substr(pos + 2, n), n + 3};
    }
  }
  const std::size_t n = nameLength(text, pos + 1);
  if (n > 0) return {text.substr(pos + 1, n), n + 1};
  return {};
}

bool computeHasConsole() {
  // A POSIX process can always ask its standard streams, so a console is present and
  // interactive when standard input and standard output are both terminals.
  const bool interactive = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  return Util::decideHasConsole(true, interactive);
}

// The lines of a text, ends LF, CR LF or CR removed; a final line end starts no line.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

bool Util::hasConsole() {
  static const bool value = computeHasConsole();
  return value;
}

bool Util::decideHasConsole(bool consolePresent, std::optional<bool> interactive) {
  if (!consolePresent) return false;
  return interactive.value_or(true);
}

std::string Util::interpolateEnvVars(
    std::string_view text, const EnvVars& vars,
    const std::function<std::string(const std::string& name)>& onMissing) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t pos = 0;
  while ((pos = text.find('$', pos)) != std::string_view::npos) {
    const Reference ref = referenceAt(text, pos);
    if (ref.length == 0) {
      ++pos;  // a dollar sign that starts no reference stays as it is
      continue;
    }
    out.append(text.substr(copied, pos - copied));
    pos += ref.length;
    copied = pos;
    const std::string name(ref.name);
    if (name == "$") {
      out += '$';
    } else if (auto found = vars.find(name); found != vars.end()) {
      out += found->second;
    } else {
      out += onMissing(name);
    }
  }
  out.append(text.substr(copied));
  return out;
}

std::string Util::interpolateEnvVars(std::string_view text, const EnvVars& vars) {
  return interpolateEnvVars(text, vars, [](const std::string& name) -> std::string {
    throw std::invalid_argument("Cannot interpolate missing env var '" + name + "'");
  });
}

std::string Util::formatError(std::string_view fileName, int lineNum, int colNum,
                              std::string_view lineText, std::string_view message, int caretCount) {
  std::string out(fileName);
  if (lineNum >= 0 && colNum >= 0) {
    out += ':' + std::to_string(lineNum) + ':' + std::to_string(colNum);
  }
  out += '\n';
  out += lineText;
  out += '\n';
  if (colNum >= 1) {
    out.append(static_cast<std::size_t>(colNum - 1), ' ');
    if (caretCount > 0) out.append(static_cast<std::size_t>(caretCount), '^');
  }
  out += '\n';
  out += message;
  return out;
}

std::string Util::formatError(std::string_view fileName, int lineNum, int colNum,
                              std::string_view lineText, std::string_view message) {
  return "[error] " + formatError(fileName, lineNum, colNum, lineText, message, 1);
}

std::string Util::readBuildHeader(const std::filesystem::path& path, std::string_view fileName) {
  const std::string text = platform::readUtf8File(path);
  if (path.filename().string().ends_with(".yaml")) return text;
  std::string header;
  bool onlyHeaderSoFar = true;
  bool first = true;
  const auto lines = splitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (!line.starts_with("//|")) {
      onlyHeaderSoFar = false;
      continue;
    }
    const int index = static_cast<int>(i);
    if (!onlyHeaderSoFar) {
      throwBuildHeaderError(fileName, index, line,
                            "YAML header comments can only occur at the start of the file");
    }
    if (line.size() >= 4 && !line.starts_with("//| ")) {
      throwBuildHeaderError(fileName, index, line,
                            "YAML header comments must start with `//| ` with a newline "
                            "separating the `|` and the data on the right");
    }
    if (!first) header += '\n';
    first = false;
    if (line.size() > 3) header += line.substr(4);
  }
  return header;
}

void Util::throwBuildHeaderError(std::string_view fileName, int lineIndex,
                                 std::string_view lineText, std::string_view message) {
  throw BuildHeaderError(formatError(fileName, lineIndex + 1, 1, lineText, message));
}

}  // namespace kelv::constants
