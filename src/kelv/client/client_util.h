// Client helpers shared with the launcher: the system properties that count as set
// by the user, and the reader of the legacy one-value-per-line option files.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelv/client/client_wire.h"
#include "kelv/constants/util.h"

namespace platform {
class SystemProperties;
}

namespace kelv::client {

class ClientUtil {
 public:
  ClientUtil() = delete;

  // Every property of `props` whose name's first segment (the text before the first
  // ".", trailing empty segments dropped) is none of "path", "line", "native", "sun",
  // "os", "java", "file", "jdk", "user" (exact, case-sensitive). A name made only of
  // dots has no first segment and counts as user-set. Reads the table as it is now.
  static std::map<std::string, std::string> getUserSetProperties(
      const platform::SystemProperties& props);
  // The same over the process-wide table.
  static std::map<std::string, std::string> getUserSetProperties();

  // The values of an option file, in file order: each line (ends CR LF, LF, CR, U+0085,
  // U+2028, U+2029) that is not blank and whose trimmed text does not begin with "#",
  // untrimmed and interpolated with `vars`. A missing or unopenable file gives no
  // values; a read failure or bytes that are not UTF-8 end the file at that point.
  // Raises std::invalid_argument for a reference to a missing variable.
  static std::vector<std::string> readOptsFileLines(const std::filesystem::path& path,
                                                    const constants::EnvVars& vars);

  // The encoders of the first message of a daemon connection (client_wire.h): a
  // big-endian int, a text with its UTF-8 byte count (-1 alone when absent), a list and a
  // map with their element counts. Raise the stream's platform::IoError.
  static void writeInt(platform::OutputStream& out, std::int32_t value) {
    client::writeInt(out, value);
  }
  static void writeString(platform::OutputStream& out, const std::optional<std::string>& text) {
    client::writeString(out, text);
  }
  static void writeArgs(const std::vector<std::string>& args, platform::OutputStream& out) {
    client::writeArgs(args, out);
  }
  static void writeMap(const StringMap& map, platform::OutputStream& out) {
    client::writeMap(map, out);
  }
};

}  // namespace kelv::client
