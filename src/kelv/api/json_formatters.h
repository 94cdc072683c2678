// JSON read/writers of a few API value types, and the reader of path option texts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelv/api/path_rules.h"
#include "kelv/api/value_codecs.h"
#include "platform/regex.h"

namespace kelv::api {

// JSON values; objects keep their keys in insertion order.
using Json = nlohmann::ordered_json;

// Both directions between a value type and JSON. Reading a JSON value of the wrong shape throws
// the JSON library's error (type_error, out_of_range) or the error of the conversion concerned
// (PathError, CodecError, platform::RegexError). Immutable; usable from any thread.
template <class T>
class ReadWriter {
 public:
  ReadWriter(std::function<Json(const T&)> write, std::function<T(const Json&)> read)
      : write_(std::move(write)), read_(std::move(read)) {}

  Json write(const T& value) const { return write_(value); }
  T read(const Json& json) const { return read_(json); }

  // The read/writer of U derived from this one by a pair of functions: `from` turns a U into
  // this one's value for writing, `to` turns this one's read value into a U.
  template <class U>
  ReadWriter<U> bimap(std::function<T(const U&)> from, std::function<U(const T&)> to) const {
    return ReadWriter<U>([w = write_, from](const U& u) { return w(from(u)); },
                         [r = read_, to](const Json& j) { return to(r(j)); });
  }

 private:
  std::function<Json(const T&)> write_;
  std::function<T(const Json&)> read_;
};

// One chunk of a command's output: which stream it came from and its bytes.
struct OutputChunk {
  bool isError = false;
  Bytes bytes;
  bool operator==(const OutputChunk&) const = default;
};

// The result of a finished external command.
struct CommandResult {
  std::vector<std::string> command;
  std::int32_t exitCode = 0;
  std::vector<OutputChunk> chunks;
  bool operator==(const CommandResult&) const = default;
};

// One frame of a stack trace.
struct StackFrame {
  std::string declaringClass;
  std::string methodName;
  std::optional<std::string> fileName;
  std::int32_t lineNumber = 0;
  bool operator==(const StackFrame&) const = default;
};

// The shared read/writers, built once on first use (thread-safe) in declaration order.
class JsonFormatters {
 public:
  static const JsonFormatters& instance();

  // An absolute path as its text; reading a relative text throws PathError.
  const ReadWriter<std::filesystem::path> pathReadWrite;
  // A relative path as its text ("../a/b"); reading an absolute text throws PathError.
  const ReadWriter<RelPath> relPathRW;
  // A path as its absolute "file:" URI; reading parses the URI.
  const ReadWriter<std::filesystem::path> nioPathRW;
  // A regular expression as its source text; reading compiles it.
  const ReadWriter<platform::Regex> regexReadWrite;
  // Bytes as standard Base64.
  const ReadWriter<Bytes> bytesReadWrite;
  // A command result as {"command": [...], "exitCode": n, "chunks": [{"isError", "bytes"}]}.
  const ReadWriter<CommandResult> crFormat;
  // A stack frame as {"declaringClass", "methodName", "fileName": [name] or [], "lineNumber"}.
  const ReadWriter<StackFrame> stackTraceRW;

  class PathTokensReader;

 private:
  JsonFormatters();
};

// Reads the texts of a path option into an absolute path, resolving a relative text against the
// workspace root. Stateless, immutable, one shared instance.
class JsonFormatters::PathTokensReader {
 public:
  // The shared instance, built on first use (thread-safe); it does not build JsonFormatters.
  static const PathTokensReader& instance();

  // Name of the option's value in help texts, and how the option parser treats the option.
  static constexpr std::string_view shortName() { return "path"; }
  static constexpr bool allowEmpty() { return false; }
  static constexpr bool alwaysRepeatable() { return false; }
  static constexpr bool isConstant() { return false; }
  static constexpr bool isLeftover() { return false; }

  // The path of the last text, resolved against BuildCtx::workspaceRoot(). Never returns the
  // error side: path errors (PathError) are thrown; `texts` must not be empty.
  std::expected<std::filesystem::path, std::string> read(std::span<const std::string> texts) const;

  // The path of `text`: normalised when absolute, else resolved against `root`.
  static std::filesystem::path readAgainst(const std::filesystem::path& root,
                                           std::string_view text);

 private:
  PathTokensReader() = default;
};

}  // namespace kelv::api
