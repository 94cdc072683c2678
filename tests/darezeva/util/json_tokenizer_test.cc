/*
 * Checks a JSON tokenizer and the readers built on it. The tokenizer hands out tokens as byte
 * spans and can skip a whole value while keeping its bytes; readObject, readArray and the value
 * readers pull from the same tokenizer, so a callback continues where the reader stopped. Failures
 * are JsonReadErrors with a reason and a byte offset. Many tests compare both through failureOf.
 * Limits on nesting depth and member count are checked at and just past the edge.
 */
#include "darezeva/util/json_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace darezeva::util {
namespace {

// Runs `read` over `input` and answers the reason and offset of the JsonReadError it
// raises ("no error" when it raises none).
template <class F>
std::string failureOf(std::string_view input, F&& read) {
  JsonTokenizer json(input);
  try {
    read(json);
  } catch (const JsonReadError& e) {
    return std::string(e.reason()) + " @" + std::to_string(e.offset());
  }
  return "no error";
}

std::string skipWhole(std::string_view input) {
  JsonTokenizer json(input);
  const std::string bytes(json.skipValue());
  // Without this, input with a good value followed by other text would pass unnoticed.
  json.expectEnd();
  return bytes;
}

std::string nested(int depth, char open, char close, std::string_view inner = "1") {
  std::string out;
  // Objects need a member name at each level, so nested(2, '{', '}') gives {"a":{"a":1}}, while
  // nested(3, '[', ']') gives [[[1]]].
  for (int i = 0; i < depth; ++i)
    out += open == '{' ? std::string("{\"a\":") : std::string(1, open);
  out += inner;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(JsonTokenizer, TokensCarryTheirByteSpans) {
  JsonTokenizer json(" {\"a\" :[1.5e3, true,null,false]}\n");
  struct Expected {
    JsonTokenKind kind;
    std::string bytes;
  };
  // The spans leave out the blanks between tokens but keep the quotes of a string. The end token
  // is empty.
  const std::vector<Expected> expected = {
      {JsonTokenKind::kBeginObject, "{"},   {JsonTokenKind::kString, "\"a\""},
      {JsonTokenKind::kNameSeparator, ":"}, {JsonTokenKind::kBeginArray, "["},
      {JsonTokenKind::kNumber, "1.5e3"},    {JsonTokenKind::kValueSeparator, ","},
      {JsonTokenKind::kTrue, "true"},       {JsonTokenKind::kValueSeparator, ","},
      {JsonTokenKind::kNull, "null"},       {JsonTokenKind::kValueSeparator, ","},
      {JsonTokenKind::kFalse, "false"},     {JsonTokenKind::kEndArray, "]"},
      {JsonTokenKind::kEndObject, "}"},     {JsonTokenKind::kEnd, ""},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const JsonToken token = json.next();
    EXPECT_EQ(token.kind, expected[i].kind);
    EXPECT_EQ(json.bytes(token), expected[i].bytes);
  }
  // Asking again after the end gives the end token again.
  EXPECT_EQ(json.next().kind, JsonTokenKind::kEnd);
  // All 33 bytes are consumed, including the final newline, which belongs to no token.
  EXPECT_EQ(json.position(), 33u);
}

TEST(JsonTokenizer, SkipValueKeepsTheExactBytes) {
  // Blanks around the value are dropped, those inside it stay, and escapes are not decoded.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"a\\u0041\\n\\\"b\"", "\"a\\u0041\\n\\\"b\""},
      {"  [ \"x\" ,\n  \"y\" ]  ", "[ \"x\" ,\n  \"y\" ]"},
      {"{\"a\": {\"b\": [1, {}, []]}, \"c\": null}", "{\"a\": {\"b\": [1, {}, []]}, \"c\": null}"},
      {"-0.5E+10", "-0.5E+10"},
      {"0", "0"},
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"{}", "{}"},
      {"[]", "[]"},
  };
  for (const auto& [input, bytes] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(skipWhole(input), bytes);
  }
}

TEST(JsonTokenizer, DecodesStringEscapes) {
  // The pair D83D DE00 joins into the single code point 1F600, written as four UTF-8 bytes. The
  // escaped NUL needs the counted string constructor, because a string made from a plain literal
  // would end before it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("a.b")", "a.b"},
      {R"("")", ""},
      {R"("\u0000")", std::string(1, '\0')},
  };
  for (const auto& [input, text] : cases) {
    SCOPED_TRACE(input);
    JsonTokenizer json(input);
    EXPECT_EQ(readString(json), text);
  }
}

TEST(JsonTokenizer, MalformedInputIsAnErrorWithItsPosition) {
  // The offset depends on the kind of failure. A misplaced token is reported where it begins, so
  // "[1 2]" gives 3. A bad number or literal points to its first byte, an unterminated string to
  // its opening quote and a bad escape to its backslash. Offsets count bytes, not characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "expected a value @0"},
      {"   ", "expected a value @3"},
      {"[1 2]", "expected ']' or ',' @3"},
      {"{\"a\":1 \"b\":2}", "expected '}' or ',' @7"},
      {"{\"a\" 1}", "expected ':' @5"},
      {"{1:2}", "expected a member name @1"},
      {"{\"a\":1,}", "expected a member name @7"},
      {"[1,]", "expected a value @3"},
      {"]", "expected a value @0"},
      {"\"abc", "unterminated string @0"},
      {"\"a\tb\"", "unescaped control character in a string @2"},
      {"\"\\x\"", "invalid escape sequence @1"},
      {"\"\\u12g4\"", "invalid \\u escape @1"},
      {"\"\\uD800\"", "unpaired surrogate in a \\u escape @1"},
      {"\"\\uDC00\"", "unpaired surrogate in a \\u escape @1"},
      {"\"\\uD800\\u0041\"", "unpaired surrogate in a \\u escape @1"},
      {"\"a\xFF\"", "malformed UTF-8 in a string @2"},
      {"\"\xC3\"", "malformed UTF-8 in a string @1"},
      {"01", "leading zero in a number @0"},
      {"1.", "malformed number @0"},
      {"-", "malformed number @0"},
      {"1e", "malformed number @0"},
      {"1x", "malformed number @0"},
      {"+1", "unexpected character '+' @0"},
      {"TRUE", "invalid literal @0"},
      {"nul", "invalid literal @0"},
      {"truex", "invalid literal @0"},
      {"\xEF\xBB\xBF{}", "unexpected byte 0xef @0"},
      {"{} x", "expected end of input @3"},
      {"1 2", "expected end of input @2"},
  };
  for (const auto& [input, failure] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(failureOf(input,
                        [](JsonTokenizer& json) {
                          (void)json.skipValue();
                          // Needed for the last two rows, where a complete value is read first and
                          // only the text after it is wrong.
                          json.expectEnd();
                        }),
              failure);
  }
}

TEST(JsonTokenizer, WhatAddsTheOffsetToTheReason) {
  // The offset is kept apart from the reason, so callers can use either one without taking what()
  // to pieces.
  const JsonReadError e("expected '}' or ','", 17);
  EXPECT_STREQ(e.what(), "expected '}' or ',' at byte 17");
  EXPECT_EQ(e.reason(), "expected '}' or ','");
  EXPECT_EQ(e.offset(), 17u);
}

TEST(JsonTokenizer, NestingIsBoundedWithoutRecursion) {
  const int limit = JsonTokenizer::kDefaultMaxDepth;
  for (const auto& [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
    SCOPED_TRACE(std::string(1, open));
    // Exactly the limit is still accepted; one level more must fail.
    EXPECT_EQ(skipWhole(nested(limit, open, close)), nested(limit, open, close));
    const std::string tooDeep = nested(limit + 1, open, close);
    // The error must point to the bracket that goes one level too deep. After 256 levels that is
    // offset 256 for arrays and 1280 for objects, whose levels take five bytes each.
    const std::size_t lastOpen = tooDeep.rfind(open);
    EXPECT_EQ(failureOf(tooDeep, [](JsonTokenizer& json) { (void)json.skipValue(); }),
              "nesting deeper than 256 levels @" + std::to_string(lastOpen));
    // Far deeper than any stack would take by recursion.
    EXPECT_EQ(
        failureOf(nested(10000, open, close), [](JsonTokenizer& json) { (void)json.skipValue(); })
            .substr(0, 30),
        "nesting deeper than 256 levels");
  }
}

TEST(JsonTokenizer, ContainersOfTheCallersCountTowardsTheDepth) {
  const std::string threeLevels = nested(3, '[', ']');
  // The limit is 3 and the input [[[1]]] uses all of it.
  JsonTokenizer json(threeLevels, 3);
  readArray(json, [&] {
    // One level entered by readArray, two more in the skipped value.
    EXPECT_EQ(json.skipValue(), "[[1]]");
  });
  EXPECT_EQ(failureOf(nested(4, '[', ']'),
                      [](JsonTokenizer& j) {
                        // Makes a second tokenizer over the same input, since the one failureOf
                        // supplies has the default limit. The fourth bracket, at offset 3, is the
                        // one too many.
                        JsonTokenizer limited(j.input(), 3);
                        readArray(limited, [&] { (void)limited.skipValue(); });
                      }),
            "nesting deeper than 3 levels @3");
}

TEST(JsonObjectReader, ReportsRepeatedNamesAndWhereEachBegins) {
  // The last name is written with an escaped dot and must arrive decoded as a.b. Offsets point to
  // the opening quote of each name, and the escape does not shift them.
  JsonTokenizer json(R"({"a":1, "b":[2], "a":"3", "a\u002eb":4})");
  std::vector<std::string> seen;
  readObject(json, [&](JsonMember member) {
    // The callback reads the member's value itself, which leaves the tokenizer at the comma or
    // closing brace that the reader expects next. A repeated name is flagged and still delivered,
    // so what to do with it is up to the caller.
    seen.push_back(member.name + (member.repeated ? " again" : "") + " @" +
                   std::to_string(member.offset) + " = " + std::string(json.skipValue()));
  });
  json.expectEnd();
  EXPECT_EQ(seen, (std::vector<std::string>{"a @1 = 1", "b @8 = [2]", "a again @17 = \"3\"",
                                            "a.b @26 = 4"}));
}

TEST(JsonObjectReader, BoundsItsMembersCountingRepeatedNames) {
  const auto object = [](int members) {
    std::string out = "{";
    // All members share one name, so a bound on distinct names would never be reached.
    for (int i = 0; i < members; ++i) out += std::string(i ? "," : "") + "\"k\":0";
    return out + "}";
  };
  const auto read = [](JsonTokenizer& json) {
    readObject(
        json, [&](JsonMember) { (void)json.skipValue(); }, 1024);
  };
  EXPECT_EQ(failureOf(object(1024), read), "no error");
  // Member 1025 is refused at its name. Each earlier member takes six bytes with its comma, and
  // the opening brace one, so the offset is 1 + 1024 * 6 = 6145.
  EXPECT_EQ(failureOf(object(1025), read), "too many map inserts @" + std::to_string(1 + 1024 * 6));
  EXPECT_EQ(failureOf("[]", read), "expected '{' @0");
  EXPECT_EQ(failureOf("{\"a\":1]", read), "expected '}' or ',' @6");
}

TEST(JsonListReaders, StringListsAndTheirErrors) {
  // A null in place of the list reads as an empty list, the same as [].
  const std::vector<std::pair<std::string, std::vector<std::string>>> lists = {
      {"null", {}}, {"[]", {}}, {" [ \"a\" , \"b\\n\" ] ", {"a", "b\n"}}};
  for (const auto& [input, words] : lists) {
    SCOPED_TRACE(input);
    JsonTokenizer json(input);
    EXPECT_EQ(readStringList(json), words);
    json.expectEnd();
  }
  // Null is accepted only for the list as a whole, not as an element, and a lone string is not
  // taken for a list of one.
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"[\"a\" \"b\"]", "expected ']' or ',' @5"}, {"[\"a\", 1]", "expected a string @6"},
      {"[null]", "expected a string @1"},          {"\"a\"", "expected '[' or null @0"},
      {"{}", "expected '[' or null @0"},
  };
  for (const auto& [input, failure] : errors) {
    SCOPED_TRACE(input);
    EXPECT_EQ(failureOf(input, [](JsonTokenizer& json) { (void)readStringList(json); }), failure);
  }
}

TEST(JsonValueReaders, ReadOnlyTheirOwnKind) {
  EXPECT_EQ(failureOf("\"true\"", [](JsonTokenizer& json) { (void)readBoolean(json); }),
            "expected true or false @0");
  EXPECT_EQ(failureOf("null", [](JsonTokenizer& json) { (void)readString(json); }),
            "expected a string @0");
  JsonTokenizer json("null false");
  EXPECT_TRUE(readNull(json));
  // A failed readNull answers false instead of raising an error and leaves the token in place; the
  // next line still reads it as a boolean. The first call did consume its null.
  EXPECT_FALSE(readNull(json));
  EXPECT_FALSE(readBoolean(json));
}

}  // namespace
}  // namespace darezeva::util
