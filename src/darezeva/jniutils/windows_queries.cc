/*
 * Turns the bridge's text answers into C++ values or exceptions. Each public query fetches the
 * process-wide NativeApi and makes one call; the terminal and environment queries then pass the
 * answer to a parse function, which works on the text alone and never touches the bridge. Nothing
 * is kept between calls.
 */
#include "darezeva/jniutils/windows_queries.h"

#include <cstdint>

#include "darezeva/jniutils/c_string.h"
#include "darezeva/jniutils/native_api.h"
#include "platform/io_error.h"
#include "platform/text.h"
#include "platform/utf16.h"

namespace darezeva::jniutils {
namespace {

std::int32_t decimal(std::string_view text) {
  if (const std::optional<std::int32_t> v = platform::parseDecimal<std::int32_t>(text)) return *v;
  throw NumberFormatError("For input string: \"" + std::string(text) + "\"");
}

}  // namespace

TerminalSize WindowsAnsiTerminal::terminalSize() {
  return parseTerminalSize(NativeApi::get()->terminalSize());
}

TerminalSize WindowsAnsiTerminal::parseTerminalSize(std::string_view answer) {
  constexpr std::string_view kError = "error:";
  // Tested before the colon search, because the marker itself holds a colon: "error:x" would
  // otherwise split into "error" and "x" and end as a NumberFormatError.
  if (answer.starts_with(kError)) {
    throw platform::IoError("Error getting terminal size: " +
                            std::string(answer.substr(kError.size())));
  }
  const std::size_t colon = answer.find(':');
  if (colon == std::string_view::npos) {
    throw std::runtime_error("Unexpected output from native method: '" + std::string(answer) + "'");
  }
  // Splits at the first colon: "120:30" gives 120 and 30, while "120:30:5" leaves "30:5" as the
  // height, which is no decimal and raises.
  return TerminalSize{decimal(answer.substr(0, colon)), decimal(answer.substr(colon + 1))};
}

std::optional<std::string> WindowsEnvironmentVariables::get(std::string_view name) {
  const std::shared_ptr<NativeApi> api = NativeApi::get();
  return parseAnswer(name, CString::fromC(api->GetUserEnvironmentVariable(CString::toC(name))));
}

std::optional<std::string> WindowsEnvironmentVariables::parseAnswer(
    std::string_view name, const std::optional<std::string>& answer) {
  if (!answer) return std::nullopt;
  if (answer->empty()) throw std::runtime_error("Unexpected output from native method: ''");
  // The mark is skipped as a whole UTF-8 character, so a multi-byte mark leaves no stray bytes in
  // the value. A mark with nothing after it gives an empty value, not an unset one.
  std::size_t afterMark = 0;
  (void)platform::decodeUtf8(*answer, afterMark);
  if (answer->front() == 'E') {
    throw platform::IoError("Error getting user environment variable " + std::string(name) + ": " +
                            answer->substr(afterMark));
  }
  return answer->substr(afterMark);
}

std::string WindowsKnownFolders::knownFolderPath(const std::string& folderId) {
  return NativeApi::get()->GetKnownFolderPath(folderId);
}

}  // namespace darezeva::jniutils
