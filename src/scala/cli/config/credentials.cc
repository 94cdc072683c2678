/*
 * Turns the JSON arrays of credential objects into forms that still hold user and password as
 * plain texts, and later turns those forms into records holding parsed password options. In the
 * first stage a list codec walks the array, reads one form per element and raises the tokenizer's
 * error at the first bad token. The second stage, credentials(), works on a finished form without
 * the tokenizer and gathers its failures as messages instead of raising. The key classes run both
 * stages in that order.
 */
#include "scala/cli/config/credentials.h"

#include <algorithm>
#include <array>
#include <functional>
#include <span>

#include "darezeva/util/json_tokenizer.h"
#include "platform/printing.h"

namespace scala::cli::config {
namespace {

using darezeva::util::JsonMember;
using darezeva::util::JsonTokenizer;
using darezeva::util::JsonTokenKind;

// Null gives an empty optional, while "" gives an optional holding an empty text. credentials()
// relies on that difference for the user and the password.
std::optional<std::string> readOptionalText(JsonTokenizer& json) {
  if (darezeva::util::readNull(json)) return std::nullopt;
  const darezeva::util::JsonToken token = json.next();
  if (token.kind != JsonTokenKind::kString) json.fail("expected a string or null", token.begin);
  return json.decodeString(token);
}

// One token is taken and then compared, so null needs no separate look ahead. Nothing is returned
// after json.fail, which has to leave by raising.
std::optional<bool> readOptionalFlag(JsonTokenizer& json) {
  const darezeva::util::JsonToken token = json.next();
  if (token.kind == JsonTokenKind::kNull) return std::nullopt;
  if (token.kind == JsonTokenKind::kTrue) return true;
  if (token.kind == JsonTokenKind::kFalse) return false;
  json.fail("expected true, false or null", token.begin);
}

// Reads one credential object: readField(name) reads the value of each key of `known`;
// other keys are skipped with their values. A known key given twice is an error, and so
// is an object without "host" (`hasHost` answers whether it was read).
void readCredentialObject(JsonTokenizer& json, std::span<const std::string_view> known,
                          const std::function<void(std::string_view name)>& readField,
                          const std::function<bool()>& hasHost) {
  darezeva::util::readObject(json, [&](JsonMember member) {
    // Unknown keys leave before the duplicate check, so repeating one of them is no error.
    if (std::find(known.begin(), known.end(), member.name) == known.end()) {
      // The value must still be consumed, or the tokenizer would stand on it when the next member
      // is due.
      json.skipValue();
      return;
    }
    // Checked before the value is read: in {"host":"a","host":"b"} the second member fails and "b"
    // is never decoded.
    if (member.repeated) json.fail("duplicate key \"" + member.name + "\"", member.offset);
    readField(member.name);
  });
  // Asked after the whole object, since "host" may be its last member.
  if (!hasHost()) json.fail("missing required field \"host\"", json.position() - 1);
}

// The key list and the chain of tests below must name the same fields. A key that is only in the
// list would leave its value unread, and a test whose name is not in the list would never run
// because the key is skipped first.
RepositoryCredentialsAsJson readRepositoryForm(JsonTokenizer& json) {
  static constexpr std::array<std::string_view, 8> kKeys = {
      "host", "user", "password", "realm", "optional", "matchHost", "httpsOnly", "passOnRedirect"};
  // A field whose key is absent stays an empty optional, the same result as an explicit null.
  RepositoryCredentialsAsJson::Fields f;
  bool hasHost = false;
  readCredentialObject(
      json, kKeys,
      [&](std::string_view name) {
        // Both assignments belong to the if, and the flag is set once the string has been read.
        // The flag is separate because an empty f.host could mean either a missing key or "host":
        // "".
        if (name == "host") f.host = darezeva::util::readString(json), hasHost = true;
        if (name == "user") f.user = readOptionalText(json);
        if (name == "password") f.password = readOptionalText(json);
        if (name == "realm") f.realm = readOptionalText(json);
        if (name == "optional") f.optional = readOptionalFlag(json);
        if (name == "matchHost") f.matchHost = readOptionalFlag(json);
        if (name == "httpsOnly") f.httpsOnly = readOptionalFlag(json);
        if (name == "passOnRedirect") f.passOnRedirect = readOptionalFlag(json);
      },
      [&] { return hasHost; });
  return RepositoryCredentialsAsJson(std::move(f));
}

PublishCredentialsAsJson readPublishForm(JsonTokenizer& json) {
  // The other repository flags are unknown keys here, so "matchHost": 5 is skipped in this form
  // but is an error in the repository form.
  static constexpr std::array<std::string_view, 5> kKeys = {"host", "user", "password", "realm",
                                                            "httpsOnly"};
  PublishCredentialsAsJson::Fields f;
  bool hasHost = false;
  readCredentialObject(
      json, kKeys,
      [&](std::string_view name) {
        if (name == "host") f.host = darezeva::util::readString(json), hasHost = true;
        if (name == "user") f.user = readOptionalText(json);
        if (name == "password") f.password = readOptionalText(json);
        if (name == "realm") f.realm = readOptionalText(json);
        if (name == "httpsOnly") f.httpsOnly = readOptionalFlag(json);
      },
      [&] { return hasHost; });
  return PublishCredentialsAsJson(std::move(f));
}

// Null leaves the list empty. An error in one element leaves through readOne, so no partial list
// is returned.
template <class Form>
std::vector<Form> readList(JsonTokenizer& json, Form (*readOne)(JsonTokenizer&)) {
  std::vector<Form> out;
  darezeva::util::readNullableArray(json, [&] { out.push_back(readOne(json)); });
  return out;
}

}  // namespace

// The order of the field calls is the printed order.
std::string RepositoryCredentials::toString() const {
  platform::RecordPrinter p("RepositoryCredentials", platform::kLauncherSeparator);
  p.field(f_.host).field(f_.user).field(f_.password).field(f_.realm);
  p.field(f_.optional).field(f_.matchHost).field(f_.httpsOnly).field(f_.passOnRedirect);
  return std::move(p).str();
}

std::string PublishCredentials::toString() const {
  platform::RecordPrinter p("PublishCredentials", platform::kLauncherSeparator);
  p.field(f_.host).field(f_.user).field(f_.password).field(f_.realm).field(f_.httpsOnly);
  return std::move(p).str();
}

// Decodes both texts before deciding, so a form with a bad user and a bad password reports two
// messages in one pass.
template <class Form, class Record>
std::expected<Record, std::vector<std::string>> CredentialsAsJson<Form, Record>::credentials()
    const {
  // The cast holds because Form derives from CredentialsAsJson<Form, Record>, as both
  // instantiations below do.
  const Form& form = static_cast<const Form&>(*this);
  std::vector<std::string> messages;
  const auto option = [&](const std::optional<std::string>& text, std::string_view field) {
    std::optional<PasswordOption> out;
    // An absent text and a malformed one both return an empty optional; a malformed one is told
    // apart just by the message it adds.
    if (!text) return out;
    std::expected<PasswordOption, std::string> parsed = LowPriorityPasswordOption::parse(*text);
    if (parsed) {
      out = std::move(*parsed);
    } else {
      messages.push_back(malformedMessage(field) + ": " + parsed.error());
    }
    return out;
  };
  std::optional<PasswordOption> user = option(form.user(), "user");
  // An empty password text means no password; an empty user text is parsed (and fails).
  std::optional<PasswordOption> password = form.password() && form.password()->empty()
                                               ? std::nullopt
                                               : option(form.password(), "password");
  // Must come before the record is built, or a malformed user would pass as an absent one.
  if (!messages.empty()) return std::unexpected(std::move(messages));
  return form.toCredentialsValue(std::move(user), std::move(password));
}

// Names the field but not its text. For the publish form and "password" it starts "Malformed
// publish credentials password value".
template <class Form, class Record>
std::string CredentialsAsJson<Form, Record>::malformedMessage(std::string_view field) const {
  std::string out = "Malformed ";
  out += Form::credentialsType();
  out += " credentials ";
  out += field;
  out += " value (expected 'value:\u2026', or 'file:/path', or 'env:ENV_VAR_NAME')";
  return out;
}

// The template members are defined in this source file, so other files can link to them just for
// the forms instantiated here. A new form needs its own line.
template class CredentialsAsJson<RepositoryCredentialsAsJson, RepositoryCredentials>;
template class CredentialsAsJson<PublishCredentialsAsJson, PublishCredentials>;

// Stops after the array and does not check what follows; the caller has to test for the end of the
// input.
std::vector<RepositoryCredentialsAsJson> RepositoryCredentialsAsJson::listJsonCodec(
    JsonTokenizer& json) {
  return readList(json, &readRepositoryForm);
}

// The user and password come from the arguments because f_ holds their undecoded texts. The
// initializers must follow the declaration order of the fields, and an optional field left out
// would still compile and be lost as an empty one.
RepositoryCredentials RepositoryCredentialsAsJson::toCredentialsValue(
    std::optional<PasswordOption> user, std::optional<PasswordOption> password) const {
  return RepositoryCredentials({.host = f_.host,
                                .user = std::move(user),
                                .password = std::move(password),
                                .realm = f_.realm,
                                .optional = f_.optional,
                                .matchHost = f_.matchHost,
                                .httpsOnly = f_.httpsOnly,
                                .passOnRedirect = f_.passOnRedirect});
}

std::vector<PublishCredentialsAsJson> PublishCredentialsAsJson::listJsonCodec(JsonTokenizer& json) {
  return readList(json, &readPublishForm);
}

// A field added to the publish form has to be copied here too, or its value ends at the JSON form.
PublishCredentials PublishCredentialsAsJson::toCredentialsValue(
    std::optional<PasswordOption> user, std::optional<PasswordOption> password) const {
  return PublishCredentials({.host = f_.host,
                             .user = std::move(user),
                             .password = std::move(password),
                             .realm = f_.realm,
                             .httpsOnly = f_.httpsOnly});
}

}  // namespace scala::cli::config
