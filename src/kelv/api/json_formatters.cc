/*
 * Turns a few value types into JSON and back. Most read/writers are bimaps over a plain string
 * one, so JSON of another type fails in the string step before a path, regex or Base64 conversion
 * runs. Command results go through the to_json and from_json overloads, which the JSON library
 * finds by argument-dependent lookup, and stack frames through a pair of functions. One shared
 * instance holds them all.
 */
#include "kelv/api/json_formatters.h"

#include <cmath>
#include <limits>

#include "platform/base64.h"

namespace kelv::api {
namespace {

// The bytes of a Base64 value; a malformed one raises CodecError with the decoder's message.
Bytes bytesOfBase64(std::string_view text) {
  try {
    return platform::base64Decode(text);
  } catch (const platform::Base64Error& e) {
    throw CodecError(e.what());
  }
}

ReadWriter<std::string> stringRW() {
  return ReadWriter<std::string>([](const std::string& s) { return Json(s); },
                                 [](const Json& j) { return j.get<std::string>(); });
}

// A frame's line number: the fraction dropped toward zero, the integer range's limits for
// numbers beyond it, 0 for NaN.
std::int32_t lineNumberOf(const Json& j) {
  const double d = j.get<double>();
  // NaN compares false with both limits below, so without this test it would reach the cast, where
  // its conversion is undefined.
  if (std::isnan(d)) return 0;
  // Casting a double outside the integer range is undefined, so it is clamped first: 3e9 gives
  // 2147483647, while 12.9 falls through to the cast and gives 12.
  if (d >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (d <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(d);
}

Json writeFrame(const StackFrame& f) {
  Json j = Json::object();
  j["declaringClass"] = f.declaringClass;
  j["methodName"] = f.methodName;
  j["fileName"] = f.fileName ? Json::array({*f.fileName}) : Json::array();
  j["lineNumber"] = f.lineNumber;
  return j;
}

StackFrame readFrame(const Json& j) {
  // Without this check at() would report a non-object as type_error 304; here it gets 302, the id
  // the library's get uses for a wrong type.
  if (!j.is_object()) {
    throw Json::type_error::create(302, std::string("type must be object, but is ") + j.type_name(),
                                   &j);
  }
  StackFrame f;
  f.declaringClass = j.at("declaringClass").get<std::string>();
  f.methodName = j.at("methodName").get<std::string>();
  const auto& names = j.at("fileName").get_ref<const Json::array_t&>();
  // Names after the first are ignored: ["A", "B"] reads as "A", and [] leaves the name absent.
  if (!names.empty()) f.fileName = names.front().get<std::string>();
  f.lineNumber = lineNumberOf(j.at("lineNumber"));
  return f;
}

}  // namespace

// The record forms: one key per field, in field order; the chunk's bytes in Base64.
void to_json(Json& j, const OutputChunk& c) {
  j = Json::object();
  j["isError"] = c.isError;
  j["bytes"] = platform::base64Encode(c.bytes);
}
void from_json(const Json& j, OutputChunk& c) {
  c.isError = j.at("isError").get<bool>();
  c.bytes = bytesOfBase64(j.at("bytes").get<std::string>());
}
void to_json(Json& j, const CommandResult& r) {
  j = Json::object();
  j["command"] = r.command;
  j["exitCode"] = r.exitCode;
  j["chunks"] = r.chunks;
}
void from_json(const Json& j, CommandResult& r) {
  // The fields are assigned in turn, so a throw leaves the earlier ones overwritten; crFormat
  // reads through get, which fills a fresh object and drops it on failure.
  j.at("command").get_to(r.command);
  j.at("exitCode").get_to(r.exitCode);
  j.at("chunks").get_to(r.chunks);
}

JsonFormatters::JsonFormatters()
    : pathReadWrite(stringRW().bimap<std::filesystem::path>(
          [](const std::filesystem::path& p) {
            if (!p.is_absolute()) {
              throw PathError("Expected an absolute path, got the relative path " + p.native());
            }
            // Written as it stands, while reading normalises: "/a/../b" comes back as "/b".
            return p.native();
          },
          [](const std::string& s) { return normalizedAbsolute(s); })),
      relPathRW(stringRW().bimap<RelPath>([](const RelPath& p) { return p.toString(); },
                                          [](const std::string& s) { return RelPath::parse(s); })),
      nioPathRW(stringRW().bimap<std::filesystem::path>(
          [](const std::filesystem::path& p) { return fileUriOf(p); },
          [](const std::string& s) { return pathOfFileUri(s); })),
      regexReadWrite(stringRW().bimap<platform::Regex>(
          [](const platform::Regex& r) { return r.source(); },
          [](const std::string& s) { return platform::Regex::compile(s); })),
      bytesReadWrite(
          stringRW().bimap<Bytes>([](const Bytes& b) { return platform::base64Encode(b); },
                                  [](const std::string& s) { return bytesOfBase64(s); })),
      crFormat([](const CommandResult& r) { return Json(r); },
               [](const Json& j) { return j.get<CommandResult>(); }),
      stackTraceRW(writeFrame, readFrame) {}

const JsonFormatters& JsonFormatters::instance() {
  static const JsonFormatters* const shared = new JsonFormatters();
  return *shared;
}

}  // namespace kelv::api
