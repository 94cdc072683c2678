// Mirror files: properties files that send the requests meant for some repository roots
// to another root. This reads them into records; subsystems above make mirrors of them.
//
// A file declares one mirror per key "<name>.to" (the destination, one trailing "/"
// dropped), with its sources in "<name>.from" (split at ";", empty pieces dropped, one
// trailing "/" dropped from each, nothing trimmed) and its kind in "<name>.type"
// ("maven" or "tree", exactly; "tree" when absent). A file is read as ISO 8859-1 with
// "\u" escapes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace darezeva::paths {

class Mirror {
 public:
  // A malformed mirror file or table; when raised for a file, the table's error is nested.
  class MirrorPropertiesException : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  Mirror(std::vector<std::string> from, std::string to, std::string type)
      : from_(std::move(from)), to_(std::move(to)), type_(std::move(type)) {}

  const std::vector<std::string>& from() const noexcept { return from_; }
  const std::string& to() const noexcept { return to_; }
  const std::string& type() const noexcept { return type_; }

  // The main mirror files: the environment value when present and not empty, else the
  // property value when present and not empty, else "mirror.properties" in each
  // configuration directory, in order. Nothing is checked on disk.
  [[nodiscard]] static std::vector<std::filesystem::path> defaultConfigFiles(
      const std::optional<std::string>& env, const std::optional<std::string>& prop,
      const std::vector<std::filesystem::path>& configDirectories);
  // The extra mirror file: the environment value when present (even empty), else the
  // property value when present, else nothing.
  [[nodiscard]] static std::optional<std::filesystem::path> extraConfigFile(
      const std::optional<std::string>& env, const std::optional<std::string>& prop);

  // The entries of a properties table in their order.
  using Entries = std::vector<std::pair<std::string, std::string>>;

  // The mirrors of a file, in the order their ".to" keys first occur in it. Errors of opening or
  // reading it (platform::IoError, platform::PropertiesSyntaxError) propagate; a malformed table
  // raises MirrorPropertiesException "Parsing <path>" with the table's error nested.
  [[nodiscard]] static std::vector<Mirror> parse(const std::filesystem::path& file);
  // The mirrors of a table, in entry order. Raises MirrorPropertiesException
  // "Property <name>.from not found" or "Invalid value for property <name>.type".
  [[nodiscard]] static std::vector<Mirror> parse(const Entries& entries);
  // The same for a sorted table, in key order.
  [[nodiscard]] static std::vector<Mirror> parse(const std::map<std::string, std::string>& table);

  // The mirrors of a configured mirror file: parse(file) when it is a regular file
  // (symbolic links followed); else nothing when `optional`, and otherwise
  // MirrorPropertiesException "Mirror file <path> not found".
  [[nodiscard]] static std::vector<Mirror> parseConfFile(const std::filesystem::path& file,
                                                         bool optional);

  // The 17/37 record hash of "Mirror" over the source list, destination and type.
  std::int32_t hashCode() const;
  // "Mirror(from=List(a, b), to=c, type=maven)".
  std::string toString() const;
  friend bool operator==(const Mirror&, const Mirror&) = default;

 private:
  std::vector<std::string> from_;
  std::string to_;
  std::string type_;
};

std::ostream& operator<<(std::ostream& out, const Mirror& mirror);

}  // namespace darezeva::paths
