// A small pull reader of JSON text that keeps the position of everything it reads.
//
// Each token carries its byte span in the input, and `skipValue` hands back the exact
// bytes of one complete value (a string with its escapes, an array with its inner white
// space), so a caller can keep a value as the file writes it and decode it later.
// Object members come with a flag that says whether the same name was already seen in
// that object; what a repeated name means is the caller's decision.
//
// Bad input never crashes or recurses: containers are walked with an explicit stack,
// and nesting deeper than the tokenizer's limit (containers entered by the callers' own
// readers included) is a JsonReadError like any other malformed input. Strings must be
// well-formed UTF-8 without unescaped control characters, and their \u escapes must pair
// surrogates, so every string decodes to valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace darezeva::util {

// Malformed JSON: the reason and the byte offset where it was seen. what() is the
// reason followed by " at byte " and the offset.
class JsonReadError : public std::runtime_error {
 public:
  JsonReadError(std::string_view reason, std::size_t offset);

  // The reason alone, such as "expected '}' or ','".
  std::string_view reason() const noexcept { return std::string_view(what(), reasonLength_); }
  std::size_t offset() const noexcept { return offset_; }

 private:
  std::size_t reasonLength_;
  std::size_t offset_;
};

enum class JsonTokenKind : std::uint8_t {
  kBeginObject,     // {
  kEndObject,       // }
  kBeginArray,      // [
  kEndArray,        // ]
  kNameSeparator,   // :
  kValueSeparator,  // ,
  kString,
  kNumber,
  kTrue,
  kFalse,
  kNull,
  kEnd,  // nothing but white space remains
};

// One token and its bytes: input[begin, end).
struct JsonToken {
  JsonTokenKind kind = JsonTokenKind::kEnd;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Reads tokens from a text it does not own (the text must outlive it). After it has
// raised a JsonReadError it must not be used again. Not thread-safe.
class JsonTokenizer {
 public:
  static constexpr int kDefaultMaxDepth = 256;

  explicit JsonTokenizer(std::string_view input, int maxDepth = kDefaultMaxDepth) noexcept
      : input_(input), maxDepth_(maxDepth) {}

  std::string_view input() const noexcept { return input_; }
  // The offset just past the last token consumed.
  std::size_t position() const noexcept { return pos_; }

  // The next token, not consumed; white space before it is skipped. Raises
  // JsonReadError for a byte that begins no token and for a malformed string, number
  // or literal.
  const JsonToken& peek();
  // The next token, consumed; kEnd again and again once the input is used up.
  JsonToken next();
  // The bytes of a token.
  std::string_view bytes(const JsonToken& token) const noexcept {
    return input_.substr(token.begin, token.end - token.begin);
  }
  // The text of a string token, its escapes decoded.
  std::string decodeString(const JsonToken& token) const;

  // Consumes one complete value of any kind, checking it all, and returns its bytes
  // from its first character to its last.
  std::string_view skipValue();
  // Raises JsonReadError ("expected end of input") unless only white space remains.
  void expectEnd();

  // Counts a container that a caller's reader opens at `offset` against the depth
  // limit; raises JsonReadError when that makes the nesting too deep.
  void enter(std::size_t offset);
  // Ends the innermost container counted by enter.
  void leave() noexcept { --depth_; }

  // Raises JsonReadError with the reason at the offset.
  [[noreturn]] void fail(std::string_view reason, std::size_t offset) const;
  // Raises JsonReadError with the reason at the next token.
  [[noreturn]] void failAtNext(std::string_view reason);

 private:
  JsonToken scan(std::size_t at) const;
  std::size_t scanString(std::size_t at) const;
  std::size_t scanNumber(std::size_t at) const;

  std::string_view input_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  int maxDepth_;
  bool peeked_ = false;
  JsonToken lookahead_;
};

// The members an object reader accepts when it sets no bound of its own.
inline constexpr std::size_t kUnboundedMembers = std::numeric_limits<std::size_t>::max();

// Reads a string value; anything else raises "expected a string".
[[nodiscard]] std::string readString(JsonTokenizer& json);
// Reads true or false; anything else raises "expected true or false".
[[nodiscard]] bool readBoolean(JsonTokenizer& json);
// Consumes a null and answers true when the next value is one; else consumes nothing.
[[nodiscard]] bool readNull(JsonTokenizer& json);

// The name of an object member, as an object reader hands it to its caller.
struct JsonMember {
  std::string name;        // escapes decoded
  bool repeated = false;   // the same name came earlier in the same object
  std::size_t offset = 0;  // where the name's string begins
};

// Reads one object: for each member in order, onMember is called with its name and
// must consume the member's value from `json`. Raises "expected '{'" when the value is no object,
// "too many map inserts" when a member past `maxMembers` begins (repeated names count
// each time), and "expected '}' or ','" after a member followed by anything else.
void readObject(JsonTokenizer& json, const std::function<void(JsonMember member)>& onMember,
                std::size_t maxMembers = kUnboundedMembers);

// Reads one array: onElement() is called once per element and must consume it. Raises
// "expected '['" when the value is no array and "expected ']' or ','" after an element
// followed by anything else.
void readArray(JsonTokenizer& json, const std::function<void()>& onElement);

// Reads null (no elements) or an array: onElement() as for readArray. Raises "expected
// '[' or null" for any other value.
void readNullableArray(JsonTokenizer& json, const std::function<void()>& onElement);

// Reads null (the empty list) or an array of strings, in order. Raises "expected '['
// or null" for any other value and "expected a string" for an element that is none.
[[nodiscard]] std::vector<std::string> readStringList(JsonTokenizer& json);

}  // namespace darezeva::util
