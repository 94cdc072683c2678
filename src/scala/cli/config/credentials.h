// The credential lists of the configuration database: the JSON form of one element
// (user name and password as password option texts), the readers of the two lists, and
// the decoded records.
//
// Reading is strict: a known key given twice in one object is an error (a second
// password is never silently taken or dropped), "host" is required and must be a string,
// the texts are strings or null and the flags true, false or null; other keys are
// skipped whatever their value. Decoding only parses the password options; nothing is
// read, looked up or run.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scala/cli/config/password_option.h"

namespace darezeva::util {
class JsonTokenizer;
}

namespace scala::cli::config {

// The fields of one repository's credentials, with the user and the password as `Text`:
// the texts of the JSON form, or the password options they decode to.
template <class Text>
struct RepositoryCredentialFields {
  std::string host;
  std::optional<Text> user = std::nullopt;
  std::optional<Text> password = std::nullopt;
  std::optional<std::string> realm = std::nullopt;
  std::optional<bool> optional = std::nullopt;
  std::optional<bool> matchHost = std::nullopt;
  std::optional<bool> httpsOnly = std::nullopt;
  std::optional<bool> passOnRedirect = std::nullopt;
  friend bool operator==(const RepositoryCredentialFields&,
                         const RepositoryCredentialFields&) = default;
};

// The fields of one publishing target's credentials, as above.
template <class Text>
struct PublishCredentialFields {
  std::string host;
  std::optional<Text> user = std::nullopt;
  std::optional<Text> password = std::nullopt;
  std::optional<std::string> realm = std::nullopt;
  std::optional<bool> httpsOnly = std::nullopt;
  friend bool operator==(const PublishCredentialFields&, const PublishCredentialFields&) = default;
};

// One repository's credentials as decoded from the database. Prints as
// "RepositoryCredentials(host,user,password,realm,optional,matchHost,httpsOnly,
// passOnRedirect)" with None / Some(...) for the optional fields and "****" for secrets.
class RepositoryCredentials {
 public:
  using Fields = RepositoryCredentialFields<PasswordOption>;

  explicit RepositoryCredentials(Fields fields) : f_(std::move(fields)) {}

  const std::string& host() const noexcept { return f_.host; }
  const std::optional<PasswordOption>& user() const noexcept { return f_.user; }
  const std::optional<PasswordOption>& password() const noexcept { return f_.password; }
  const std::optional<std::string>& realm() const noexcept { return f_.realm; }
  std::optional<bool> optional() const noexcept { return f_.optional; }
  std::optional<bool> matchHost() const noexcept { return f_.matchHost; }
  std::optional<bool> httpsOnly() const noexcept { return f_.httpsOnly; }
  std::optional<bool> passOnRedirect() const noexcept { return f_.passOnRedirect; }

  std::string toString() const;
  friend bool operator==(const RepositoryCredentials&, const RepositoryCredentials&) = default;

 private:
  Fields f_;
};

// One publishing target's credentials as decoded from the database. Prints as
// "PublishCredentials(host,user,password,realm,httpsOnly)".
class PublishCredentials {
 public:
  using Fields = PublishCredentialFields<PasswordOption>;

  explicit PublishCredentials(Fields fields) : f_(std::move(fields)) {}

  const std::string& host() const noexcept { return f_.host; }
  const std::optional<PasswordOption>& user() const noexcept { return f_.user; }
  const std::optional<PasswordOption>& password() const noexcept { return f_.password; }
  const std::optional<std::string>& realm() const noexcept { return f_.realm; }
  std::optional<bool> httpsOnly() const noexcept { return f_.httpsOnly; }

  std::string toString() const;
  friend bool operator==(const PublishCredentials&, const PublishCredentials&) = default;

 private:
  Fields f_;
};

// What the two JSON forms share: decoding the user and password texts into the record.
// `Form` provides credentialsType(), user(), password() and toCredentialsValue().
template <class Form, class Record>
class CredentialsAsJson {
 public:
  // The decoded record, or the messages of the malformed texts (the user's first). An
  // absent or empty password text gives no password; an empty user text is malformed.
  [[nodiscard]] std::expected<Record, std::vector<std::string>> credentials() const;
  // "Malformed " + credentialsType + " credentials " + field + " value (expected
  // 'value:…', or 'file:/path', or 'env:ENV_VAR_NAME')".
  [[nodiscard]] std::string malformedMessage(std::string_view field) const;
};

// The JSON form of one repository credential: the texts as the file writes them. It
// has no printed form, as its texts may be secrets.
class RepositoryCredentialsAsJson
    : public CredentialsAsJson<RepositoryCredentialsAsJson, RepositoryCredentials> {
 public:
  using Fields = RepositoryCredentialFields<std::string>;

  explicit RepositoryCredentialsAsJson(Fields fields) : f_(std::move(fields)) {}

  // The list reader: null (no records) or an array of objects of this form, in order.
  // Raises the reader's JsonReadError for anything else.
  [[nodiscard]] static std::vector<RepositoryCredentialsAsJson> listJsonCodec(
      darezeva::util::JsonTokenizer& json);

  static std::string_view credentialsType() noexcept { return "repository"; }
  const std::string& host() const noexcept { return f_.host; }
  const std::optional<std::string>& user() const noexcept { return f_.user; }
  const std::optional<std::string>& password() const noexcept { return f_.password; }
  const std::optional<std::string>& realm() const noexcept { return f_.realm; }
  std::optional<bool> optional() const noexcept { return f_.optional; }
  std::optional<bool> matchHost() const noexcept { return f_.matchHost; }
  std::optional<bool> httpsOnly() const noexcept { return f_.httpsOnly; }
  std::optional<bool> passOnRedirect() const noexcept { return f_.passOnRedirect; }

  // The decoded record with these options and every other field of this form.
  [[nodiscard]] RepositoryCredentials toCredentialsValue(
      std::optional<PasswordOption> user, std::optional<PasswordOption> password) const;

  friend bool operator==(const RepositoryCredentialsAsJson&,
                         const RepositoryCredentialsAsJson&) = default;

 private:
  Fields f_;
};

// The JSON form of one publishing credential.
class PublishCredentialsAsJson
    : public CredentialsAsJson<PublishCredentialsAsJson, PublishCredentials> {
 public:
  using Fields = PublishCredentialFields<std::string>;

  explicit PublishCredentialsAsJson(Fields fields) : f_(std::move(fields)) {}

  // The list reader, as for the repository form.
  [[nodiscard]] static std::vector<PublishCredentialsAsJson> listJsonCodec(
      darezeva::util::JsonTokenizer& json);

  static std::string_view credentialsType() noexcept { return "publish"; }
  const std::string& host() const noexcept { return f_.host; }
  const std::optional<std::string>& user() const noexcept { return f_.user; }
  const std::optional<std::string>& password() const noexcept { return f_.password; }
  const std::optional<std::string>& realm() const noexcept { return f_.realm; }
  std::optional<bool> httpsOnly() const noexcept { return f_.httpsOnly; }

  [[nodiscard]] PublishCredentials toCredentialsValue(std::optional<PasswordOption> user,
                                                      std::optional<PasswordOption> password) const;

  friend bool operator==(const PublishCredentialsAsJson&,
                         const PublishCredentialsAsJson&) = default;

 private:
  Fields f_;
};

}  // namespace scala::cli::config
