#include "scala/cli/config/config_db.h"

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "darezeva/util/json_tokenizer.h"
#include "platform/io_error.h"
#include "platform/text_file.h"
#include "scala/cli/config/raw_json.h"

namespace scala::cli::config {
namespace {

using darezeva::util::JsonReadError;
using darezeva::util::JsonTokenizer;
using Entries = std::map<std::string, std::string, std::less<>>;
using Members = std::vector<std::pair<std::string, RawJson>>;

constexpr std::size_t kMaxMembers = 1024;

// Reads "{" members "}" or null into the members in file order; a repeated name drops
// its earlier member and takes the later one's place.
Members readMembers(JsonTokenizer& json) {
  Members members;
  if (darezeva::util::readNull(json)) return members;
  if (json.peek().kind != darezeva::util::JsonTokenKind::kBeginObject) {
    json.failAtNext("expected '{' or null");
  }
  darezeva::util::readObject(
      json,
      [&](darezeva::util::JsonMember member) {
        RawJson value = RawJson::read(json);
        if (member.repeated) {
          std::erase_if(members, [&](const auto& m) { return m.first == member.name; });
        }
        members.emplace_back(std::move(member.name), std::move(value));
      },
      kMaxMembers);
  return members;
}

Members readWholeObject(std::string_view bytes) {
  JsonTokenizer json(bytes);
  Members members = readMembers(json);
  json.expectEnd();
  return members;
}

// Emits the leaves under `members` with their full names; later emissions replace
// earlier ones of the same name. Recurses once per level of nesting, which the reader
// has already bounded.
void flatten(const Members& members, const std::string& prefix, Entries& out) {
  for (const auto& [name, value] : members) {
    const std::string& bytes = value.bytes();
    // Only an object or null can read as members; every other value is a leaf as it is.
    const bool mayBeObject = bytes.starts_with('{') || bytes == "null";
    if (mayBeObject) {
      std::optional<Members> inner;
      try {
        inner = readWholeObject(bytes);
      } catch (const JsonReadError&) {
        // Over the member limit: kept whole, as a leaf.
      }
      if (inner) {
        flatten(*inner, prefix + name + ".", out);
        continue;
      }
    }
    out.insert_or_assign(prefix + name, bytes);
  }
}

}  // namespace

std::expected<ConfigDb, ConfigDb::ConfigDbFormatError> ConfigDb::open(
    const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return empty();
  if (error) throw platform::IoError::fromErrno(path.string(), error.value());
  if (std::filesystem::is_directory(status)) {
    throw platform::IoError::fromErrno(path.string(), EISDIR);
  }
  // A FIFO or a device could block the read forever or never end.
  if (!std::filesystem::is_regular_file(status)) {
    throw platform::IoError(path.string() + ": not a regular file", EINVAL);
  }
  return apply(platform::readFileBytes(path), path.string());
}

std::expected<ConfigDb, ConfigDb::ConfigDbFormatError> ConfigDb::apply(
    std::string_view content, const std::optional<std::string>& path) {
  Members members;
  try {
    members = readWholeObject(content);
  } catch (const JsonReadError& e) {
    std::string message = "Error parsing config DB";
    if (path) message += " " + *path;
    return std::unexpected(ConfigDbFormatError(message, std::make_shared<JsonReadError>(e)));
  }
  Entries entries;
  flatten(members, "", entries);
  return ConfigDb(std::move(entries));
}

}  // namespace scala::cli::config
