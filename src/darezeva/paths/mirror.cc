/*
 * Picks the files that may declare mirrors and turns their entries into records. parseConfFile
 * looks at the disk and hands a regular file to the path overload of parse, which decodes it and
 * passes the entries to the overload that checks and splits them. No state is kept between calls,
 * and one bad declaration fails the whole table, so no partial list is returned.
 */
#include "darezeva/paths/mirror.h"

#include <exception>
#include <system_error>

#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/properties_text.h"
#include "platform/text_file.h"

namespace darezeva::paths {
namespace {

// Only one slash goes: "a//" becomes "a/", and a lone "/" becomes empty text, which parse still
// stores.
std::string withoutOneTrailingSlash(std::string text) {
  if (text.ends_with('/')) text.pop_back();
  return text;
}

}  // namespace

std::vector<std::filesystem::path> Mirror::defaultConfigFiles(
    const std::optional<std::string>& env, const std::optional<std::string>& prop,
    const std::vector<std::filesystem::path>& configDirectories) {
  if (env && !env->empty()) return {*env};
  if (prop && !prop->empty()) return {*prop};
  std::vector<std::filesystem::path> files;
  files.reserve(configDirectories.size());
  for (const std::filesystem::path& dir : configDirectories)
    files.push_back(dir / "mirror.properties");
  return files;
}

std::optional<std::filesystem::path> Mirror::extraConfigFile(
    const std::optional<std::string>& env, const std::optional<std::string>& prop) {
  if (env) return std::filesystem::path(*env);
  if (prop) return std::filesystem::path(*prop);
  return std::nullopt;
}

std::vector<Mirror> Mirror::parse(const std::filesystem::path& file) {
  const Entries entries = platform::readPropertiesEntries(platform::readFileBytes(file),
                                                          platform::PropertiesEncoding::kLatin1);
  try {
    return parse(entries);
  } catch (const MirrorPropertiesException&) {
    // Runs inside the handler because throw_with_nested captures the exception being handled;
    // std::rethrow_if_nested gives it back.
    std::throw_with_nested(MirrorPropertiesException("Parsing " + file.string()));
  }
}

std::vector<Mirror> Mirror::parse(const std::map<std::string, std::string>& table) {
  return parse(Entries(table.begin(), table.end()));
}

std::vector<Mirror> Mirror::parse(const Entries& entries) {
  // Names are looked up in a sorted copy; the declarations keep the entries' order.
  const std::map<std::string, std::string, std::less<>> table(entries.begin(), entries.end());
  std::vector<Mirror> out;
  // A ".to" key listed twice makes two records, both with the first ".from" value, because the map
  // keeps the first of equal keys.
  for (const auto& [key, toValue] : entries) {
    // Only ".to" keys start a record, so a ".from" or ".type" without one is ignored.
    if (!key.ends_with(".to")) continue;
    const std::string name = key.substr(0, key.size() - 3);
    const auto from = table.find(name + ".from");
    if (from == table.end())
      throw MirrorPropertiesException("Property " + name + ".from not found");
    std::vector<std::string> sources;
    const std::string_view fromValue = from->second;
    std::size_t start = 0;
    // For "a;;b" start takes 0, 2 and 3, the empty middle piece is skipped, and 5 ends the loop;
    // an empty value gives a record without sources.
    while (start <= fromValue.size()) {
      const std::size_t end = std::min(fromValue.find(';', start), fromValue.size());
      if (end > start)
        sources.push_back(
            withoutOneTrailingSlash(std::string(fromValue.substr(start, end - start))));
      start = end + 1;
    }
    std::string type = "tree";
    if (const auto t = table.find(name + ".type"); t != table.end()) {
      if (t->second != "maven" && t->second != "tree") {
        throw MirrorPropertiesException("Invalid value for property " + name + ".type");
      }
      type = t->second;
    }
    out.emplace_back(std::move(sources), withoutOneTrailingSlash(toValue), std::move(type));
  }
  return out;
}

std::vector<Mirror> Mirror::parseConfFile(const std::filesystem::path& file, bool optional) {
  // The error_code overload does not throw on a file system error, so a path that cannot be
  // examined is treated like a missing one.
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) return parse(file);
  if (optional) return {};
  throw MirrorPropertiesException("Mirror file " + file.string() + " not found");
}

std::int32_t Mirror::hashCode() const {
  // Uses the same three fields as the defaulted ==, so equal mirrors get equal hashes.
  return platform::RecordHash("Mirror")
      .add(platform::murmur3::seqHash(from_,
                                      [](const std::string& s) { return platform::textHash(s); }))
      .addText(to_)
      .addText(type_)
      .result();
}

std::string Mirror::toString() const {
  return "Mirror(from=" + platform::printed(from_) + ", to=" + to_ + ", type=" + type_ + ")";
}

std::ostream& operator<<(std::ostream& out, const Mirror& mirror) {
  return out << mirror.toString();
}

}  // namespace darezeva::paths
