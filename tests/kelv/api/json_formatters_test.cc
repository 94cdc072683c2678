/*
 * Checks the JSON codecs for paths, regular expressions, bytes, command results and stack frames,
 * reached through one shared JsonFormatters object. Values are written and read back, with exact
 * text compared where key order matters. A wrong JSON shape is expected to raise a JSON exception,
 * and a string with refused content raises a path, regex or codec error.
 */
#include "kelv/api/json_formatters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelv::api {
namespace {

const JsonFormatters& jf() { return JsonFormatters::instance(); }

TEST(JsonFormatters, OneSharedInstance) { EXPECT_EQ(&jf(), &JsonFormatters::instance()); }

TEST(JsonFormatters, PathReadWrite) {
  EXPECT_EQ(jf().pathReadWrite.write("/a/b").dump(), R"("/a/b")");
  // Reading cleans the path: the double slash and the dot vanish and .. removes c, leaving /a/b.
  EXPECT_EQ(jf().pathReadWrite.read(Json("/a//b/./c/..")), std::filesystem::path("/a/b"));
  EXPECT_THROW(jf().pathReadWrite.read(Json("a/b")), PathError);
  EXPECT_THROW(jf().pathReadWrite.write("a/b"), PathError);
  EXPECT_THROW(jf().pathReadWrite.read(Json(3)), Json::type_error);
}

TEST(JsonFormatters, RelPathReadWrite) {
  // The number counts the steps up that remain. In ./a/../../b// the first .. cancels a and the
  // second stays, so the value is one step up and then b. It is written back as ../b, not as the
  // text that was read.
  const struct {
    std::string text;
    RelPath value;
    std::string written;
  } cases[] = {
      {"a/b", RelPath(0, {"a", "b"}), "a/b"},
      {"../../x", RelPath(2, {"x"}), "../../x"},
      {"./a/../../b//", RelPath(1, {"b"}), "../b"},
      {"", RelPath(), ""},
      {"..", RelPath(1, {}), ".."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(jf().relPathRW.read(Json(c.text)), c.value);
    EXPECT_EQ(jf().relPathRW.write(c.value), Json(c.written));
  }
  EXPECT_THROW(jf().relPathRW.read(Json("/abs")), PathError);
  EXPECT_THROW(jf().relPathRW.read(Json::array()), Json::type_error);
}

TEST(JsonFormatters, NioPathReadWrite) {
  EXPECT_EQ(jf().nioPathRW.write("/tmp/a b"), Json("file:///tmp/a%20b"));
  EXPECT_EQ(jf().nioPathRW.read(Json("file:///tmp/a%20b")), std::filesystem::path("/tmp/a b"));
  EXPECT_THROW(jf().nioPathRW.read(Json("file:///a b")), CodecError);
  EXPECT_THROW(jf().nioPathRW.read(Json("https://x/y")), CodecError);
  EXPECT_THROW(jf().nioPathRW.read(Json(nullptr)), Json::type_error);
}

TEST(JsonFormatters, RegexReadWrite) {
  const platform::Regex r = jf().regexReadWrite.read(Json(R"((?<=a)b\d+)"));
  EXPECT_EQ(jf().regexReadWrite.write(r), Json(R"((?<=a)b\d+)"));
  EXPECT_TRUE(r.find("ab12"));
  EXPECT_FALSE(r.find("cb12"));
  // The accented capital is outside ASCII, so this needs Unicode classes and UTF-8 decoding.
  EXPECT_TRUE(platform::Regex::compile("\\p{Lu}+").matches("ÀB"));
  for (const char* bad : {"(", "[a-", "a{2,1}", "*"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(jf().regexReadWrite.read(Json(bad)), platform::RegexError);
  }
}

TEST(JsonFormatters, BytesReadWrite) {
  for (const Bytes& b : {Bytes{}, Bytes{0}, Bytes{0xff, 0x00, 0x7f}, Bytes(1000, 0xab)}) {
    SCOPED_TRACE(b.size());
    EXPECT_EQ(jf().bytesReadWrite.read(jf().bytesReadWrite.write(b)), b);
  }
  EXPECT_EQ(jf().bytesReadWrite.write(Bytes{'h', 'i'}), Json("aGk="));
  EXPECT_THROW(jf().bytesReadWrite.read(Json("a$k=")), CodecError);
}

TEST(JsonFormatters, CommandResultReadWrite) {
  const CommandResult r{{"git", "status"}, 3, {{false, {'o', 'k'}}, {true, {0xff}}}};
  const Json j = jf().crFormat.write(r);
  // Exact text pins the key order command, exitCode, chunks, which is not alphabetical. The byte
  // 0xff gives /w==, so the Base64 alphabet is the one with the slash.
  EXPECT_EQ(
      j.dump(),
      R"({"command":["git","status"],"exitCode":3,"chunks":[{"isError":false,"bytes":"b2s="},)"
      R"({"isError":true,"bytes":"/w=="}]})");
  EXPECT_EQ(jf().crFormat.read(j), r);
  // Unknown keys are ignored, while a missing key and a wrong type raise different exceptions.
  Json extra = j;
  extra["unknown"] = 1;
  EXPECT_EQ(jf().crFormat.read(extra), r);
  Json missing = j;
  missing.erase("exitCode");
  EXPECT_THROW(jf().crFormat.read(missing), Json::out_of_range);
  Json wrong = j;
  wrong["command"] = "git";
  EXPECT_THROW(jf().crFormat.read(wrong), Json::type_error);
}

TEST(JsonFormatters, StackFrameWritesKeysInOrder) {
  // The optional file name travels as an array of one or no strings, not as null.
  const StackFrame withFile{"a.B", "run", "B.java", 12};
  EXPECT_EQ(jf().stackTraceRW.write(withFile).dump(),
            R"({"declaringClass":"a.B","methodName":"run","fileName":["B.java"],"lineNumber":12})");
  const StackFrame noFile{"a.B", "run", std::nullopt, -1};
  const Json j = jf().stackTraceRW.write(noFile);
  EXPECT_EQ(j.dump(),
            R"({"declaringClass":"a.B","methodName":"run","fileName":[],"lineNumber":-1})");
  EXPECT_EQ(jf().stackTraceRW.read(j), noFile);
  EXPECT_EQ(jf().stackTraceRW.read(jf().stackTraceRW.write(withFile)), withFile);
}

TEST(JsonFormatters, StackFrameLineNumbersDropTheFractionAndSaturate) {
  // Fractions are cut toward zero, so -3.5 gives -3, and values past the 32-bit range stop at its
  // ends. NaN gives 0. The lowest value is written as a subtraction because 2147483648 does not
  // fit in an int.
  const struct {
    Json number;
    std::int32_t line;
  } cases[] = {
      {12.9, 12},
      {-3.5, -3},
      {1e12, 2147483647},
      {-1e12, -2147483647 - 1},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 2147483647},
      {Json(std::uint64_t{18446744073709551615u}), 2147483647},
      {7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number.dump());
    Json j = Json::parse(R"({"declaringClass":"C","methodName":"m","fileName":["F"],"x":1})");
    // Set on the parsed object, since JSON text has no way to write NaN or infinity.
    j["lineNumber"] = c.number;
    EXPECT_EQ(jf().stackTraceRW.read(j).lineNumber, c.line);
  }
}

TEST(JsonFormatters, StackFrameReadRefusesWrongShapes) {
  // In order: not an object, no class, class not a string, file name not an array, file name entry
  // not a string, line number not a number, no line number.
  const char* bad[] = {
      R"([])",
      R"({"methodName":"m","fileName":[],"lineNumber":1})",
      R"({"declaringClass":1,"methodName":"m","fileName":[],"lineNumber":1})",
      R"({"declaringClass":"C","methodName":"m","fileName":"F","lineNumber":1})",
      R"({"declaringClass":"C","methodName":"m","fileName":[1],"lineNumber":1})",
      R"({"declaringClass":"C","methodName":"m","fileName":[],"lineNumber":"1"})",
      R"({"declaringClass":"C","methodName":"m","fileName":[]})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(jf().stackTraceRW.read(Json::parse(text)), Json::exception);
  }
  // Further file names are ignored.
  EXPECT_EQ(jf().stackTraceRW
                .read(Json::parse(
                    R"({"declaringClass":"C","methodName":"m","fileName":["F",2],"lineNumber":1})"))
                .fileName,
            "F");
}

}  // namespace
}  // namespace kelv::api
