// The configuration database of another tool: a JSON file that this system only reads
// (nothing here writes it), held as a map from dotted key names to the raw JSON bytes of
// each value, decoded only when a key asks for it.
//
// File format: one JSON object (or null) with white space around it. Members whose value
// is an object contribute that object's members under "name.member", to any depth, so
// the nested and the flat dotted spellings give the same key; null members and objects
// that yield nothing contribute nothing. Every other value is a leaf, kept byte for byte
// (escapes and inner white space included). In one object a repeated name keeps its later
// value; when a flat dotted member and a nested one spell the same full name, the one
// later in the file is kept. The top-level object holds at most 1024 members (repeated
// names counted); a nested object with more is kept whole as a leaf. Nesting deeper than
// the JSON reader's limit is a format error.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scala/cli/config/config_error.h"
#include "scala/cli/config/key.h"

namespace scala::cli::config {

// Immutable once built; safe to share between threads.
class ConfigDb {
 public:
  // A content that is not a database ("Error parsing config DB" and the path, caused by
  // the JSON reader's error), or a value that does not decode ("Error parsing " + the
  // key's full name + " value", caused by the key's entry error).
  class ConfigDbFormatError final : public ConfigError {
   public:
    using ConfigError::ConfigError;
  };

  // The database in the file at `path`, read now. Nothing at the path (a dangling link
  // included): the empty database. A path that exists but cannot be read (no permission,
  // a folder, a FIFO or device, an input/output failure) raises platform::IoError; it is
  // never turned into a format error.
  [[nodiscard]] static std::expected<ConfigDb, ConfigDbFormatError> open(
      const std::filesystem::path& path);
  // The database in `content`; `path`, when given, ends the message of a format error.
  [[nodiscard]] static std::expected<ConfigDb, ConfigDbFormatError> apply(
      std::string_view content, const std::optional<std::string>& path = std::nullopt);
  // A database without entries.
  [[nodiscard]] static ConfigDb empty() { return ConfigDb({}); }

  // The value under the key's full name, decoded by the key: absent when there is no
  // entry; a format error around the key's entry error when it does not decode.
  template <class T>
  [[nodiscard]] std::expected<std::optional<T>, ConfigDbFormatError> get(
      const TypedKey<T>& key) const;

  // Full key name -> the leaf's bytes.
  const std::map<std::string, std::string, std::less<>>& entries() const noexcept {
    return *entries_;
  }

 private:
  explicit ConfigDb(std::map<std::string, std::string, std::less<>> entries)
      : entries_(std::make_shared<const std::map<std::string, std::string, std::less<>>>(
            std::move(entries))) {}

  std::shared_ptr<const std::map<std::string, std::string, std::less<>>> entries_;
};

template <class T>
std::expected<std::optional<T>, ConfigDb::ConfigDbFormatError> ConfigDb::get(
    const TypedKey<T>& key) const {
  const std::string fullName = key.fullName();
  const auto it = entries_->find(fullName);
  if (it == entries_->end()) return std::optional<T>();
  typename TypedKey<T>::Parsed parsed = key.parse(it->second);
  if (!parsed) {
    return std::unexpected(
        ConfigDbFormatError("Error parsing " + fullName + " value", parsed.error()));
  }
  return std::optional<T>(std::move(*parsed));
}

}  // namespace scala::cli::config
