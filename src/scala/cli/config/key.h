// The keys of the configuration database: a dotted name and how to decode the raw JSON
// bytes stored under it into a value of the key's type.
//
// Decoding never raises: a value that does not decode comes back as an entry error. A
// key of the password kind never repeats the text it failed to decode ("****").
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scala/cli/commands/specification_level.h"
#include "scala/cli/config/config_error.h"
#include "scala/cli/config/credentials.h"
#include "scala/cli/config/password_option.h"

namespace darezeva::util {
class JsonTokenizer;
}

namespace scala::cli::config {

// What every key holds, whatever its value type. Keys are immutable and shared.
class Key {
 public:
  class EntryError;
  class JsonReaderError;
  class MalformedValue;
  class MalformedEntry;
  template <class T>
  class KeyWithJsonCodec;
  class StringEntry;
  class BooleanEntry;
  class StringListEntry;
  class PasswordEntry;
  template <class Record, class Form>
  class CredentialsEntry;
  class RepositoryCredentialsEntry;
  class PublishCredentialsEntry;

  virtual ~Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  const std::string& name() const noexcept { return name_; }
  const std::vector<std::string>& prefix() const noexcept { return prefix_; }
  // The prefix parts and the name joined with "."; the name alone without a prefix.
  std::string fullName() const;
  commands::SpecificationLevel specificationLevel() const noexcept { return level_; }
  const std::string& description() const noexcept { return description_; }

 protected:
  Key(std::vector<std::string> prefix, std::string name, commands::SpecificationLevel level,
      std::string description)
      : prefix_(std::move(prefix)),
        name_(std::move(name)),
        level_(level),
        description_(std::move(description)) {}

 private:
  std::vector<std::string> prefix_;
  std::string name_;
  commands::SpecificationLevel level_;
  std::string description_;
};

// A failure to decode the value of a key.
class Key::EntryError : public ConfigError {
 public:
  using ConfigError::ConfigError;
};

// The bytes are not JSON of the key's form: "Error parsing config JSON", caused by the
// reader's JsonReadError.
class Key::JsonReaderError final : public Key::EntryError {
 public:
  explicit JsonReaderError(std::shared_ptr<const std::exception> cause)
      : EntryError("Error parsing config JSON", std::move(cause)) {}
};

// Well-formed JSON holding an unusable value: "Malformed value 'x' for the 'k' entry"
// (or "values 'x', 'y'") followed by ", expected " + the expected shape or ". " + a
// message. The inputs of a password key are kept and shown as "****" only.
class Key::MalformedValue final : public Key::EntryError {
 public:
  // The failure of `inputs` for `key`, which expected `shape`.
  static MalformedValue expecting(const Key& key, std::vector<std::string> inputs,
                                  std::string_view shape);
  // The failure of `inputs` for `key`, explained by `message`.
  static MalformedValue withMessage(const Key& key, std::vector<std::string> inputs,
                                    std::string_view message);

  const std::string& keyFullName() const noexcept { return keyFullName_; }
  const std::vector<std::string>& inputs() const noexcept { return inputs_; }
  const std::optional<std::string>& expected() const noexcept { return expected_; }
  const std::optional<std::string>& explanation() const noexcept { return explanation_; }

 private:
  MalformedValue(std::string keyFullName, std::vector<std::string> inputs,
                 std::optional<std::string> expected, std::optional<std::string> explanation);
  std::string keyFullName_;
  std::vector<std::string> inputs_;
  std::optional<std::string> expected_;
  std::optional<std::string> explanation_;
};

// Entries of a list that do not decode: "Malformed entry " + the key's full name + ", "
// + the messages joined by ", ".
class Key::MalformedEntry final : public Key::EntryError {
 public:
  MalformedEntry(const Key& key, std::vector<std::string> messages);

  const std::string& keyFullName() const noexcept { return keyFullName_; }
  const std::vector<std::string>& messages() const noexcept { return messages_; }

 private:
  std::string keyFullName_;
  std::vector<std::string> messages_;
};

// A key whose values are of type T.
template <class T>
class TypedKey : public Key {
 public:
  using Value = T;
  using Parsed = std::expected<T, std::shared_ptr<const Key::EntryError>>;

  // Decodes the bytes of one JSON value; anything but white space after it is an error.
  [[nodiscard]] virtual Parsed parse(std::string_view bytes) const = 0;

 protected:
  using Key::Key;
};

// A key whose value is read by one JSON decoder, shared by every key of its kind.
template <class T>
class Key::KeyWithJsonCodec : public TypedKey<T> {
 public:
  using Decoder = T (*)(darezeva::util::JsonTokenizer&);

  typename TypedKey<T>::Parsed parse(std::string_view bytes) const override;

 protected:
  KeyWithJsonCodec(std::vector<std::string> prefix, std::string name,
                   commands::SpecificationLevel level, std::string description, Decoder decoder)
      : TypedKey<T>(std::move(prefix), std::move(name), level, std::move(description)),
        decoder_(decoder) {}

 private:
  Decoder decoder_;
};

// A text: a JSON string.
class Key::StringEntry final : public Key::KeyWithJsonCodec<std::string> {
 public:
  StringEntry(std::vector<std::string> prefix, std::string name, commands::SpecificationLevel level,
              std::string description);
};

// A flag: true or false.
class Key::BooleanEntry final : public Key::KeyWithJsonCodec<bool> {
 public:
  BooleanEntry(std::vector<std::string> prefix, std::string name,
               commands::SpecificationLevel level, std::string description);
};

// A list of texts: an array of strings (null reads as the empty list).
class Key::StringListEntry final : public Key::KeyWithJsonCodec<std::vector<std::string>> {
 public:
  StringListEntry(std::vector<std::string> prefix, std::string name,
                  commands::SpecificationLevel level, std::string description);
};

// A password option: a JSON string holding the option's text.
class Key::PasswordEntry final : public TypedKey<PasswordOption> {
 public:
  PasswordEntry(std::vector<std::string> prefix, std::string name,
                commands::SpecificationLevel level, std::string description);

  Parsed parse(std::string_view bytes) const override;
};

// A list of credential records: an array of objects of the JSON form `Form`, each
// decoded into a `Record`; the messages of every element that does not decode are
// reported together, in order, as one MalformedEntry.
template <class Record, class Form>
class Key::CredentialsEntry : public TypedKey<std::vector<Record>> {
 public:
  typename TypedKey<std::vector<Record>>::Parsed parse(std::string_view bytes) const override;

 protected:
  using TypedKey<std::vector<Record>>::TypedKey;
};

class Key::RepositoryCredentialsEntry final
    : public Key::CredentialsEntry<RepositoryCredentials, RepositoryCredentialsAsJson> {
 public:
  RepositoryCredentialsEntry(std::vector<std::string> prefix, std::string name,
                             commands::SpecificationLevel level, std::string description)
      : CredentialsEntry(std::move(prefix), std::move(name), level, std::move(description)) {}
};

class Key::PublishCredentialsEntry final
    : public Key::CredentialsEntry<PublishCredentials, PublishCredentialsAsJson> {
 public:
  PublishCredentialsEntry(std::vector<std::string> prefix, std::string name,
                          commands::SpecificationLevel level, std::string description)
      : CredentialsEntry(std::move(prefix), std::move(name), level, std::move(description)) {}
};

}  // namespace scala::cli::config
