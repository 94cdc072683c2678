// The strict decoder of Gradle module metadata documents.
#include <charconv>
#include <functional>
#include <limits>
#include <span>

#include "darezeva/maven/gradle_module.h"
#include "darezeva/util/json_tokenizer.h"

namespace darezeva::maven {
namespace {

using util::JsonMember;
using util::JsonTokenizer;
using util::JsonTokenKind;

// Maps hold at most this many entries; the next one fails the document.
constexpr std::size_t kMaxMapEntries = 1024;

// One row of a record's key table. `read` runs with the tokenizer standing at the member's value
// and has to consume exactly that value. The callbacks hold references to the tokenizer and to a
// local record, so a Field must not outlive the function that builds it.
struct Field {
  std::string_view key;
  bool required;
  std::function<void()> read;
};

// One object against its record's fields: known keys at most once, unknown keys skipped
// with their values, then the required keys checked in field order.
void readRecord(JsonTokenizer& json, std::span<Field> fields) {
  // Parallel to `fields`: seen[i] says whether the key of fields[i] has turned up in this object.
  std::vector<bool> seen(fields.size(), false);
  util::readObject(json, [&](JsonMember member) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != member.name) continue;
      // Checked before `read` runs, so a second occurrence fails at its own offset and cannot
      // overwrite the first value. Unknown keys never reach this check and may repeat.
      if (seen[i]) json.fail("duplicated field \"" + member.name + "\"", member.offset);
      seen[i] = true;
      fields[i].read();
      return;
    }
    (void)json.skipValue();
  });
  // Runs after the whole object is consumed, because keys may come in any order. For an empty
  // component object the failure names "group", the first required row, although "module" and
  // "version" are absent too.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i])
      json.fail("missing required field \"" + std::string(fields[i].key) + "\"", json.position());
}

// Parses one token as an integer that must fill the whole token. "1.5" and "1e3" stop at "." and
// "e" and so fail, and 2147483648 is out of range for the 32-bit form but fine for the 64-bit one.
template <class Int>
Int readInteger(JsonTokenizer& json) {
  const util::JsonToken token = json.next();
  Int value = 0;
  const std::string_view bytes = json.bytes(token);
  const char* const end = bytes.data() + bytes.size();
  // A token that is not a number gets a made-up error result, so that wrong kinds, overflow and
  // leftover characters share one failure branch.
  const auto [ptr, ec] = token.kind == JsonTokenKind::kNumber
                             ? std::from_chars(bytes.data(), end, value)
                             : std::from_chars_result{bytes.data(), std::errc::invalid_argument};
  if (ec != std::errc() || ptr != end)
    json.fail(sizeof(Int) == 4 ? "expected a 32-bit integer" : "expected a 64-bit integer",
              token.begin);
  return value;
}

// Optional fields: null leaves them absent; a value starting with "n" that is not null
// gets this decoder's own reason rather than the tokenizer's literal error.
template <class T, class Read>
void readOptional(JsonTokenizer& json, std::optional<T>& out, Read read) {
  // Looks ahead in the raw input without consuming anything, so the tokenizer still stands before
  // the white space when readNull or `read` takes over.
  std::size_t at = json.position();
  const std::string_view input = json.input();
  while (at < input.size() &&
         (input[at] == ' ' || input[at] == '\t' || input[at] == '\n' || input[at] == '\r'))
    ++at;
  // Near the end of the input substr just returns fewer characters, so a cut-off "nul" differs
  // from "null" and fails here. Text such as "nullx" passes this test and is left to the
  // tokenizer.
  if (at < input.size() && input[at] == 'n' && input.substr(at, 4) != "null")
    json.fail("expected value or null", at);
  if (util::readNull(json)) return;
  // Filled only once `read` has returned, so a failing value leaves no half-read record in `out`.
  out.emplace(read());
}

// Whatever is not a string goes to the integer reader, so true, null or 1.5 fail as "expected a
// 32-bit integer". The number 8 and the string "8" both end up as the text "8" and compare equal.
GradleModule::StringOrInt readStringOrInt(JsonTokenizer& json) {
  if (json.peek().kind == JsonTokenKind::kString) return {util::readString(json)};
  return {std::to_string(readInteger<std::int32_t>(json))};
}

// Peeking leaves the token in place for the reader that is chosen. A value that is not a string
// has to satisfy the list reader.
GradleModule::StringOrSeqString readStringOrSeqString(JsonTokenizer& json) {
  if (json.peek().kind == JsonTokenKind::kString) return {util::readString(json)};
  return {util::readStringList(json)};
}

// A map field: null or an object of any keys, the later of a repeated key kept.
template <class Map, class ReadValue>
Map readMap(JsonTokenizer& json, ReadValue readValue) {
  // A null and an empty object give the same empty map, so callers cannot tell them apart.
  Map map;
  if (util::readNull(json)) return map;
  util::readObject(
      json,
      [&](JsonMember member) { map.insert_or_assign(std::move(member.name), readValue(json)); },
      kMaxMapEntries);
  return map;
}

// The target is a sorted map, so attributes come out by name and not in document order, unlike the
// entries of a version object.
GradleModule::Attributes readAttributes(JsonTokenizer& json) {
  return readMap<GradleModule::Attributes>(json, readStringOrInt);
}

// Elements are appended in document order. A failure in one element leaves by exception, so a
// caller never receives a partial list.
template <class T, class ReadElement>
std::vector<T> readList(JsonTokenizer& json, ReadElement readElement) {
  std::vector<T> list;
  util::readNullableArray(json, [&] { list.push_back(readElement(json)); });
  return list;
}

// Builds the callback for a plain string field. It runs later, inside readRecord, and writes
// through the reference, so `out` must still be alive and at the same address then.
std::function<void()> text(JsonTokenizer& json, std::string& out) {
  return [&json, &out] { out = util::readString(json); };
}

GradleModule::Component readComponent(JsonTokenizer& json) {
  GradleModule::Component c;
  Field fields[] = {{"group", true, text(json, c.group)},
                    {"module", true, text(json, c.module)},
                    {"version", true, text(json, c.version)},
                    {"attributes", false, [&] { c.attributes = readAttributes(json); }}};
  readRecord(json, fields);
  return c;
}

// Only the coordinates are required. The JSON key "version" fills versionObject; without it the
// object stays empty, which the project conversion turns into the empty constraint.
GradleModule::ModuleDependency readDependency(JsonTokenizer& json) {
  GradleModule::ModuleDependency d;
  Field fields[] = {
      {"group", true, text(json, d.group)},
      {"module", true, text(json, d.module)},
      {"version", false,
       [&] {
         d.versionObject = readMap<GradleModule::VersionObject>(json, readStringOrSeqString);
       }},
      {"attributes", false, [&] { d.attributes = readAttributes(json); }},
      {"endorseStrictVersions", false, [&] {
         readOptional(json, d.endorseStrictVersions, [&] { return util::readBoolean(json); });
       }}};
  readRecord(json, fields);
  return d;
}

GradleModule::ModuleFile readFile(JsonTokenizer& json) {
  GradleModule::ModuleFile f;
  // The returned callback refers to the caller's field itself, not to the `out` parameter, so it
  // stays valid after this helper returns.
  const auto optionalText = [&json](std::optional<std::string>& out) {
    return [&json, &out] { readOptional(json, out, [&] { return util::readString(json); }); };
  };
  Field fields[] = {
      {"name", true, text(json, f.name)},
      {"url", true, text(json, f.url)},
      {"size", false,
       [&] { readOptional(json, f.size, [&] { return readInteger<std::int64_t>(json); }); }},
      {"sha512", false, optionalText(f.sha512)},
      {"sha256", false, optionalText(f.sha256)},
      {"sha1", false, optionalText(f.sha1)},
      {"md5", false, optionalText(f.md5)}};
  readRecord(json, fields);
  return f;
}

GradleModule::Capability readCapability(JsonTokenizer& json) {
  GradleModule::Capability c;
  Field fields[] = {{"group", true, text(json, c.group)},
                    {"name", true, text(json, c.name)},
                    {"version", true, text(json, c.version)}};
  readRecord(json, fields);
  return c;
}

// All four fields are required, so code that finds availableAt set can use its coordinates without
// testing for missing parts.
GradleModule::AvailableAt readAvailableAt(JsonTokenizer& json) {
  GradleModule::AvailableAt a;
  Field fields[] = {{"url", true, text(json, a.url)},
                    {"group", true, text(json, a.group)},
                    {"module", true, text(json, a.module)},
                    {"version", true, text(json, a.version)}};
  readRecord(json, fields);
  return a;
}

// Only "name" is required; the other fields keep their empty defaults. A null "available-at"
// counts as absent, which matters because the project conversion decides relocation by whether the
// value is set.
GradleModule::Variant readVariant(JsonTokenizer& json) {
  GradleModule::Variant v;
  Field fields[] = {
      {"name", true, text(json, v.name)},
      {"attributes", false, [&] { v.attributes = readAttributes(json); }},
      {"dependencies", false,
       [&] { v.dependencies = readList<GradleModule::ModuleDependency>(json, readDependency); }},
      {"dependencyConstraints", false,
       [&] {
         v.dependencyConstraints = readList<GradleModule::ModuleDependency>(json, readDependency);
       }},
      {"files", false, [&] { v.files = readList<GradleModule::ModuleFile>(json, readFile); }},
      {"available-at", false,
       [&] { readOptional(json, v.availableAt, [&] { return readAvailableAt(json); }); }},
      {"capabilities", false,
       [&] { v.capabilities = readList<GradleModule::Capability>(json, readCapability); }}};
  readRecord(json, fields);
  return v;
}

}  // namespace

// Reads the top-level record with the same field table mechanism as the nested ones. The result
// owns its strings, so the text may be released once this returns.
GradleModule GradleModule::decode(std::string_view document) {
  JsonTokenizer json(document);
  GradleModule m;
  Field fields[] = {
      {"formatVersion", true, [&] { m.formatVersion = util::readString(json); }},
      {"component", true, [&] { m.component = readComponent(json); }},
      {"variants", false, [&] { m.variants = readList<Variant>(json, readVariant); }}};
  readRecord(json, fields);
  // Must follow the record: it turns anything but white space after the closing brace into a
  // failure.
  json.expectEnd();
  return m;
}

}  // namespace darezeva::maven
