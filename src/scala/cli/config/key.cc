/*
 * Decodes the raw JSON bytes stored under a key into the key's type, or returns a shared entry
 * error. Each parse first runs a JSON decoder over the whole of the bytes through decodeAll, which
 * turns the reader's exception into an error value. Text, flag and list keys are done after that
 * step and differ just in the decoder they hand to their base. Password and credential keys go on
 * to parse option texts, and failures there become a MalformedValue or a MalformedEntry.
 */
#include "scala/cli/config/key.h"

#include "darezeva/util/json_tokenizer.h"
#include "scala/cli/config/text.h"

namespace scala::cli::config {
namespace {

using darezeva::util::JsonReadError;
using darezeva::util::JsonTokenizer;

// Inputs "x" and "y" for key "a.b" with the shape "number" give "Malformed values 'x', 'y' for the
// 'a.b' entry, expected number".
std::string malformedValueMessage(const std::string& keyFullName,
                                  const std::vector<std::string>& inputs,
                                  const std::optional<std::string>& expected,
                                  const std::optional<std::string>& explanation) {
  std::string out = inputs.size() == 1 ? "Malformed value " : "Malformed values ";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (i > 0) out += ", ";
    out += '\'';
    out += inputs[i];
    out += '\'';
  }
  out += " for the '";
  out += keyFullName;
  out += "' entry";
  // A shape takes precedence over an explanation; the two factories below each set exactly one of
  // them.
  if (expected) {
    out += ", expected ";
    out += *expected;
  } else {
    out += ". ";
    out += explanation.value_or("");
  }
  return out;
}

// The inputs as an error may keep them: a password key's never leave the key.
std::vector<std::string> keptInputs(const Key& key, std::vector<std::string> inputs) {
  // The test is on the run-time type, so a password key is recognized even when the caller holds
  // it as a plain Key.
  if (dynamic_cast<const Key::PasswordEntry*>(&key) != nullptr) {
    // Each input is replaced rather than removed, so the count, and with it "value" or "values",
    // stays right.
    for (std::string& input : inputs) input = "****";
  }
  return inputs;
}

// Copies the exception to the heap, because the caught object does not outlive its handler while
// the entry error keeps it as its cause.
std::shared_ptr<const Key::EntryError> readerError(const JsonReadError& e) {
  return std::make_shared<Key::JsonReaderError>(std::make_shared<JsonReadError>(e));
}

// Reads the whole of `bytes` with `decode`; the reader's error becomes a JsonReaderError.
template <class T, class Decode>
std::expected<T, std::shared_ptr<const Key::EntryError>> decodeAll(std::string_view bytes,
                                                                   Decode&& decode) {
  JsonTokenizer json(bytes);
  try {
    T value = decode(json);
    // Inside the try, so bytes such as "true false" end as a JsonReaderError and not as the value
    // true.
    json.expectEnd();
    return value;
  } catch (const JsonReadError& e) {
    return std::unexpected(readerError(e));
  }
}

// Has the plain signature that the Decoder pointer of KeyWithJsonCodec<T> asks for, so its address
// can be handed over.
std::vector<std::string> decodeStringList(JsonTokenizer& json) {
  return darezeva::util::readStringList(json);
}

}  // namespace

// Prefix parts "a" and "b" with the name "c" give "a.b.c", the same spelling under which ConfigDb
// files nested members. Dots inside a part are not escaped.
std::string Key::fullName() const {
  std::string out;
  for (const std::string& part : prefix_) {
    out += part;
    out += '.';
  }
  out += name_;
  return out;
}

// The base is initialized first, so the message is built from the arguments before they are moved
// into the members. The inputs arrive here already masked when the key is a password key.
Key::MalformedValue::MalformedValue(std::string keyFullName, std::vector<std::string> inputs,
                                    std::optional<std::string> expected,
                                    std::optional<std::string> explanation)
    : EntryError(malformedValueMessage(keyFullName, inputs, expected, explanation)),
      keyFullName_(std::move(keyFullName)),
      inputs_(std::move(inputs)),
      expected_(std::move(expected)),
      explanation_(std::move(explanation)) {}

// Masking happens before construction, so the message and inputs() both show the masked form.
Key::MalformedValue Key::MalformedValue::expecting(const Key& key, std::vector<std::string> inputs,
                                                   std::string_view shape) {
  return MalformedValue(key.fullName(), keptInputs(key, std::move(inputs)), std::string(shape),
                        std::nullopt);
}

// Leaves the expected shape empty, which makes the message end with ". " and the given text.
Key::MalformedValue Key::MalformedValue::withMessage(const Key& key,
                                                     std::vector<std::string> inputs,
                                                     std::string_view message) {
  return MalformedValue(key.fullName(), keptInputs(key, std::move(inputs)), std::nullopt,
                        std::string(message));
}

// As the base comes first, the messages are joined before they are moved away. Messages "m1" and
// "m2" for key "k" give "Malformed entry k, m1, m2".
Key::MalformedEntry::MalformedEntry(const Key& key, std::vector<std::string> messages)
    : EntryError("Malformed entry " + key.fullName() + ", " + joinTexts(messages, ", ")),
      keyFullName_(key.fullName()),
      messages_(std::move(messages)) {}

template <class T>
typename TypedKey<T>::Parsed Key::KeyWithJsonCodec<T>::parse(std::string_view bytes) const {
  return decodeAll<T>(bytes, decoder_);
}

// The body of parse is in this source file, so a key with another value type needs an
// instantiation here.
template class Key::KeyWithJsonCodec<std::string>;
template class Key::KeyWithJsonCodec<bool>;
template class Key::KeyWithJsonCodec<std::vector<std::string>>;

Key::StringEntry::StringEntry(std::vector<std::string> prefix, std::string name,
                              commands::SpecificationLevel level, std::string description)
    : KeyWithJsonCodec(std::move(prefix), std::move(name), level, std::move(description),
                       &darezeva::util::readString) {}

Key::BooleanEntry::BooleanEntry(std::vector<std::string> prefix, std::string name,
                                commands::SpecificationLevel level, std::string description)
    : KeyWithJsonCodec(std::move(prefix), std::move(name), level, std::move(description),
                       &darezeva::util::readBoolean) {}

Key::StringListEntry::StringListEntry(std::vector<std::string> prefix, std::string name,
                                      commands::SpecificationLevel level, std::string description)
    : KeyWithJsonCodec(std::move(prefix), std::move(name), level, std::move(description),
                       &decodeStringList) {}

Key::PasswordEntry::PasswordEntry(std::vector<std::string> prefix, std::string name,
                                  commands::SpecificationLevel level, std::string description)
    : TypedKey(std::move(prefix), std::move(name), level, std::move(description)) {}

// Works in two steps with different errors: bytes that are not one JSON string return the reader's
// error unchanged, and a string that is no password option becomes a MalformedValue. An empty
// string has no special case here, unlike the password of a credential object.
Key::PasswordEntry::Parsed Key::PasswordEntry::parse(std::string_view bytes) const {
  const std::expected<std::string, std::shared_ptr<const EntryError>> text =
      decodeAll<std::string>(bytes, &darezeva::util::readString);
  if (!text) return std::unexpected(text.error());
  std::expected<PasswordOption, std::string> option = LowPriorityPasswordOption::parse(*text);
  if (!option) {
    // The value is built by the factory and then moved into the shared object, since make_shared
    // cannot call the private constructor. The raw text is passed in, and withMessage masks it
    // because this key is a PasswordEntry.
    return std::unexpected(std::make_shared<MalformedValue>(
        MalformedValue::withMessage(*this, {*text}, option.error())));
  }
  return std::move(*option);
}

// The result is all or nothing: either a record for each element, in file order, or one error. A
// null or empty array succeeds with no records.
template <class Record, class Form>
typename TypedKey<std::vector<Record>>::Parsed Key::CredentialsEntry<Record, Form>::parse(
    std::string_view bytes) const {
  const std::expected<std::vector<Form>, std::shared_ptr<const EntryError>> forms =
      decodeAll<std::vector<Form>>(bytes, &Form::listJsonCodec);
  if (!forms) return std::unexpected(forms.error());
  std::vector<Record> records;
  std::vector<std::string> messages;
  // The loop goes on after a bad element to collect the rest: two elements with bad user and
  // password texts yield four messages.
  for (const Form& form : *forms) {
    std::expected<Record, std::vector<std::string>> record = form.credentials();
    if (record) {
      records.push_back(std::move(*record));
    } else {
      for (std::string& m : record.error()) messages.push_back(std::move(m));
    }
  }
  // A single message is enough to drop the records already decoded.
  if (!messages.empty()) {
    return std::unexpected(std::make_shared<MalformedEntry>(*this, std::move(messages)));
  }
  return records;
}

// These instantiations supply the parse that RepositoryCredentialsEntry and
// PublishCredentialsEntry inherit.
template class Key::CredentialsEntry<RepositoryCredentials, RepositoryCredentialsAsJson>;
template class Key::CredentialsEntry<PublishCredentials, PublishCredentialsAsJson>;

}  // namespace scala::cli::config
