/*
 * Turns JSON text into tokens on demand and builds value readers on top of them. A scan works from
 * an offset without changing state; peek stores its one token, and next hands that token out and
 * moves the position to its end. Strings are validated during the scan and decoded only on
 * request. skipValue walks nested containers in a loop, while the object and array readers leave
 * each value to a callback that must consume it from the same tokenizer; both ways count against
 * one shared depth. Malformed input is thrown as a JsonReadError with a byte offset.
 */
#include "darezeva/util/json_tokenizer.h"

#include <unordered_set>

#include "platform/utf16.h"

namespace darezeva::util {
namespace {

bool isWhiteSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
// Wider than the letters of the three literals, so that a word such as nullx or True is taken
// whole and refused, and a number running into a letter is caught.
bool isWordByte(char c) noexcept {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits of a \u escape at text[at], or -1 when they are not all there.
int hexUnit(std::string_view text, std::size_t at) noexcept {
  if (at + 4 > text.size()) return -1;
  int unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hexValue(text[i]);
    if (digit < 0) return -1;
    // Each digit shifts the earlier ones up by four bits: 00e9 gives 0, 0, 14 and then 14 * 16 + 9
    // = 233.
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHighSurrogate(int unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string describeByte(char c) {
  // Where char is signed, bytes from 0x80 up are negative; without this conversion the shift below
  // would index kHex with a negative number.
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x21 && b < 0x7F) return std::string("unexpected character '") + c + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("unexpected byte 0x") + kHex[b >> 4] + kHex[b & 15];
}

std::string withOffset(std::string_view reason, std::size_t offset) {
  std::string out(reason);
  out += " at byte ";
  out += std::to_string(offset);
  return out;
}

}  // namespace

// The length of the reason is kept because reason() cuts it back out of the front of what().
JsonReadError::JsonReadError(std::string_view reason, std::size_t offset)
    : std::runtime_error(withOffset(reason, offset)),
      reasonLength_(reason.size()),
      offset_(offset) {}

void JsonTokenizer::fail(std::string_view reason, std::size_t offset) const {
  throw JsonReadError(reason, offset);
}

// Peeking may itself throw, and then the malformed token's own error goes out instead of this
// reason.
void JsonTokenizer::failAtNext(std::string_view reason) { fail(reason, peek().begin); }

// Until next() clears the flag, repeated calls return the stored token without scanning again. The
// reference is to the single lookahead slot, which a later scan overwrites, so next() takes a
// copy.
const JsonToken& JsonTokenizer::peek() {
  if (!peeked_) {
    lookahead_ = scan(pos_);
    peeked_ = true;
  }
  return lookahead_;
}

JsonToken JsonTokenizer::next() {
  const JsonToken token = peek();
  peeked_ = false;
  pos_ = token.end;
  return token;
}

JsonToken JsonTokenizer::scan(std::size_t at) const {
  while (at < input_.size() && isWhiteSpace(input_[at])) ++at;
  // The end token has an empty span, so consuming it leaves the position at the end of the input
  // and the next scan finds it again.
  if (at == input_.size()) return {JsonTokenKind::kEnd, at, at};
  const auto single = [&](JsonTokenKind kind) { return JsonToken{kind, at, at + 1}; };
  const char c = input_[at];
  switch (c) {
    case '{':
      return single(JsonTokenKind::kBeginObject);
    case '}':
      return single(JsonTokenKind::kEndObject);
    case '[':
      return single(JsonTokenKind::kBeginArray);
    case ']':
      return single(JsonTokenKind::kEndArray);
    case ':':
      return single(JsonTokenKind::kNameSeparator);
    case ',':
      return single(JsonTokenKind::kValueSeparator);
    case '"':
      return {JsonTokenKind::kString, at, scanString(at)};
    default:
      break;
  }
  if (c == '-' || isDigit(c)) return {JsonTokenKind::kNumber, at, scanNumber(at)};
  if (isWordByte(c)) {
    std::size_t end = at;
    while (end < input_.size() && isWordByte(input_[end])) ++end;
    const std::string_view word = input_.substr(at, end - at);
    if (word == "true") return {JsonTokenKind::kTrue, at, end};
    if (word == "false") return {JsonTokenKind::kFalse, at, end};
    if (word == "null") return {JsonTokenKind::kNull, at, end};
    fail("invalid literal", at);
  }
  fail(describeByte(c), at);
}

std::size_t JsonTokenizer::scanString(std::size_t at) const {
  const std::size_t open = at;
  ++at;
  while (true) {
    if (at >= input_.size()) fail("unterminated string", open);
    const char c = input_[at];
    if (c == '"') break;
    if (static_cast<unsigned char>(c) < 0x20) fail("unescaped control character in a string", at);
    if (c != '\\') {
      ++at;
      continue;
    }
    if (at + 1 >= input_.size()) fail("unterminated string", open);
    const char e = input_[at + 1];
    if (e != 'u') {
      if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        fail("invalid escape sequence", at);
      }
      at += 2;
      continue;
    }
    const int unit = hexUnit(input_, at + 2);
    if (unit < 0) fail("invalid \\u escape", at);
    if (isLowSurrogate(unit)) fail("unpaired surrogate in a \\u escape", at);
    if (isHighSurrogate(unit)) {
      const bool escaped =
          at + 7 < input_.size() && input_[at + 6] == '\\' && input_[at + 7] == 'u';
      if (!escaped || !isLowSurrogate(hexUnit(input_, at + 8))) {
        fail("unpaired surrogate in a \\u escape", at);
      }
      // Both escapes are passed at once, six bytes each, so the low half does not meet the check
      // for a lone low surrogate above.
      at += 12;
    } else {
      at += 6;
    }
  }
  // raw leaves out both quotation marks, so the error offset adds one for the opening one: with
  // the string at byte 10 and three valid bytes, it is 14.
  const std::string_view raw = input_.substr(open + 1, at - open - 1);
  const std::size_t valid = platform::validUtf8PrefixLength(raw);
  if (valid != raw.size()) fail("malformed UTF-8 in a string", open + 1 + valid);
  return at + 1;
}

std::size_t JsonTokenizer::scanNumber(std::size_t at) const {
  const std::size_t start = at;
  // Moves at over a run of digits and answers whether there was at least one, which the integer,
  // fraction and exponent parts each need.
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < input_.size() && isDigit(input_[at])) ++at;
    return at > from;
  };
  if (input_[at] == '-') ++at;
  // A leading zero must be the whole integer part: 0, -0 and 0.5 pass, 01 fails.
  if (at < input_.size() && input_[at] == '0') {
    ++at;
    if (at < input_.size() && isDigit(input_[at])) fail("leading zero in a number", start);
  } else if (!digits()) {
    fail("malformed number", start);
  }
  if (at < input_.size() && input_[at] == '.') {
    ++at;
    if (!digits()) fail("malformed number", start);
  }
  if (at < input_.size() && (input_[at] == 'e' || input_[at] == 'E')) {
    ++at;
    if (at < input_.size() && (input_[at] == '+' || input_[at] == '-')) ++at;
    if (!digits()) fail("malformed number", start);
  }
  // Refuses text glued to the number, as in 12ab, rather than ending the token before it.
  if (at < input_.size() && (isWordByte(input_[at]) || input_[at] == '.')) {
    fail("malformed number", start);
  }
  return at;
}

// Expects a string token of this tokenizer's input: one byte is cut from each end as a quotation
// mark, without a look at the kind.
std::string JsonTokenizer::decodeString(const JsonToken& token) const {
  // The token was checked when it was scanned: escapes are complete and surrogates pair.
  const std::string_view raw = input_.substr(token.begin + 1, token.end - token.begin - 2);
  std::string out;
  // The raw length is room enough, since every escape is longer than what it decodes to: two bytes
  // become one, six at most three, and a pair of twelve becomes four.
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t escape = raw.find('\\', i);
    out.append(raw.substr(i, escape == std::string_view::npos ? raw.size() - i : escape - i));
    if (escape == std::string_view::npos) break;
    const char e = raw[escape + 1];
    i = escape + 2;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        char32_t cp = static_cast<char32_t>(hexUnit(raw, i));
        i += 4;
        if (isHighSurrogate(static_cast<int>(cp))) {
          const auto low = static_cast<char32_t>(hexUnit(raw, i + 2));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        platform::appendUtf8(out, cp);
        break;
      }
      default:
        out += e;
        break;  // the quotation mark, the backslash and the solidus
    }
  }
  return out;
}

void JsonTokenizer::enter(std::size_t offset) {
  // Checked before counting, so a limit of 2 lets two containers be open and refuses the third.
  if (depth_ >= maxDepth_) {
    fail("nesting deeper than " + std::to_string(maxDepth_) + " levels", offset);
  }
  ++depth_;
}

// The outer loop reads where a value must begin, the inner one what follows a finished value. For
// [1,{}] the array is pushed, 1 is followed by the comma, the empty object is left at once, and
// the last bracket empties the stack, which ends the walk.
std::string_view JsonTokenizer::skipValue() {
  const std::size_t begin = peek().begin;
  // One entry per open container: true for an object, false for an array.
  std::vector<bool> open;
  const auto member = [&] {
    const JsonToken name = next();
    if (name.kind != JsonTokenKind::kString) fail("expected a member name", name.begin);
    const JsonToken colon = next();
    if (colon.kind != JsonTokenKind::kNameSeparator) fail("expected ':'", colon.begin);
  };
  while (true) {
    // A value begins here.
    const JsonToken token = next();
    switch (token.kind) {
      case JsonTokenKind::kString:
      case JsonTokenKind::kNumber:
      case JsonTokenKind::kTrue:
      case JsonTokenKind::kFalse:
      case JsonTokenKind::kNull:
        break;
      case JsonTokenKind::kBeginObject:
      case JsonTokenKind::kBeginArray: {
        const bool object = token.kind == JsonTokenKind::kBeginObject;
        enter(token.begin);
        // An empty container is complete at once and is not pushed. Only here may the closing
        // bracket follow the opening one or a comma's place, so [1,] fails at the bracket with
        // "expected a value".
        if (peek().kind == (object ? JsonTokenKind::kEndObject : JsonTokenKind::kEndArray)) {
          next();
          leave();
          break;
        }
        open.push_back(object);
        if (object) member();
        continue;
      }
      default:
        fail("expected a value", token.begin);
    }
    // A value ended: close the containers it completes, or go on with the next member.
    bool more = false;
    while (!open.empty() && !more) {
      const JsonToken after = next();
      if (after.kind == JsonTokenKind::kValueSeparator) {
        if (open.back()) member();
        more = true;
      } else if (after.kind ==
                 (open.back() ? JsonTokenKind::kEndObject : JsonTokenKind::kEndArray)) {
        open.pop_back();
        leave();
      } else {
        fail(open.back() ? "expected '}' or ','" : "expected ']' or ','", after.begin);
      }
    }
    // more stays false only when the stack is empty, so the outermost value has ended, and pos_ is
    // the end of its last token.
    if (!more) return input_.substr(begin, pos_ - begin);
  }
}

void JsonTokenizer::expectEnd() {
  // Looks at the bytes only: whatever follows is reported as such, not as a bad token.
  std::size_t at = peeked_ ? lookahead_.begin : pos_;
  while (at < input_.size() && isWhiteSpace(input_[at])) ++at;
  if (at != input_.size()) fail("expected end of input", at);
}

std::string readString(JsonTokenizer& json) {
  const JsonToken token = json.next();
  if (token.kind != JsonTokenKind::kString) json.fail("expected a string", token.begin);
  return json.decodeString(token);
}

bool readBoolean(JsonTokenizer& json) {
  const JsonToken token = json.next();
  if (token.kind == JsonTokenKind::kTrue) return true;
  if (token.kind == JsonTokenKind::kFalse) return false;
  json.fail("expected true or false", token.begin);
}

bool readNull(JsonTokenizer& json) {
  if (json.peek().kind != JsonTokenKind::kNull) return false;
  json.next();
  return true;
}

void readObject(JsonTokenizer& json, const std::function<void(JsonMember member)>& onMember,
                std::size_t maxMembers) {
  const JsonToken open = json.next();
  if (open.kind != JsonTokenKind::kBeginObject) json.fail("expected '{'", open.begin);
  json.enter(open.begin);
  // The empty object is taken here, since the loop below demands a name first; that also makes a
  // comma before the closing brace an error.
  if (json.peek().kind == JsonTokenKind::kEndObject) {
    json.next();
    json.leave();
    return;
  }
  std::unordered_set<std::string> seen;
  std::size_t count = 0;
  while (true) {
    const JsonToken nameToken = json.next();
    if (nameToken.kind != JsonTokenKind::kString)
      json.fail("expected a member name", nameToken.begin);
    std::string name = json.decodeString(nameToken);
    const JsonToken colon = json.next();
    if (colon.kind != JsonTokenKind::kNameSeparator) json.fail("expected ':'", colon.begin);
    // insert answers whether the name is new. It copies the name, and must do so before the name
    // is moved into the member handed out below.
    const bool repeated = !seen.insert(name).second;
    onMember(JsonMember{std::move(name), repeated, nameToken.begin});
    if (++count > maxMembers) json.fail("too many map inserts", nameToken.begin);
    const JsonToken after = json.next();
    if (after.kind == JsonTokenKind::kValueSeparator) continue;
    if (after.kind == JsonTokenKind::kEndObject) break;
    json.fail("expected '}' or ','", after.begin);
  }
  // Reached only after the closing brace. A throw skips it and leaves the depth raised, one reason
  // why a tokenizer cannot be used again after an error.
  json.leave();
}

void readArray(JsonTokenizer& json, const std::function<void()>& onElement) {
  const JsonToken open = json.next();
  if (open.kind != JsonTokenKind::kBeginArray) json.fail("expected '['", open.begin);
  json.enter(open.begin);
  // The empty array is taken here, since the loop below calls onElement before it looks for a
  // closing bracket.
  if (json.peek().kind == JsonTokenKind::kEndArray) {
    json.next();
    json.leave();
    return;
  }
  while (true) {
    onElement();
    const JsonToken after = json.next();
    if (after.kind == JsonTokenKind::kValueSeparator) continue;
    if (after.kind == JsonTokenKind::kEndArray) break;
    json.fail("expected ']' or ','", after.begin);
  }
  json.leave();
}

void readNullableArray(JsonTokenizer& json, const std::function<void()>& onElement) {
  if (readNull(json)) return;
  // Checked ahead of readArray so that the message names null as allowed too.
  if (json.peek().kind != JsonTokenKind::kBeginArray) json.failAtNext("expected '[' or null");
  readArray(json, onElement);
}

std::vector<std::string> readStringList(JsonTokenizer& json) {
  std::vector<std::string> out;
  // The callback reads from the same tokenizer, so on its return the array reader finds the comma
  // or bracket after the string.
  readNullableArray(json, [&] { out.push_back(readString(json)); });
  return out;
}

}  // namespace darezeva::util
