/*
 * Table tests for how one path segment is classified and how long a separator is at an index of a
 * text. Parameters from the semicolon on do not count, and %2e in either case reads as a dot.
 */
#include "darezeva/util/path_segment.h"

#include <gtest/gtest.h>

#include <string>

namespace darezeva::util {
namespace {

TEST(PathSegment, KindsAsAServerReadsThem) {
  struct Case {
    const char* segment;
    SegmentKind kind;
  };
  // Escapes are decoded once: %252e%252e becomes the text %2e%2e, a name, not a parent. A cut-off
  // escape such as %2 stays plain text.
  const Case cases[] = {
      {"", SegmentKind::kEmpty},
      {";x", SegmentKind::kEmpty},
      {".", SegmentKind::kCurrent},
      {"%2e", SegmentKind::kCurrent},
      {"%2E;a=b", SegmentKind::kCurrent},
      {".;", SegmentKind::kCurrent},
      {"..", SegmentKind::kParent},
      {"%2e%2e", SegmentKind::kParent},
      {".%2E", SegmentKind::kParent},
      {"..;", SegmentKind::kParent},
      {"..;jsessionid=1", SegmentKind::kParent},
      {"...", SegmentKind::kName},
      {"%2e%2e%2e", SegmentKind::kName},
      {"..a", SegmentKind::kName},
      {"a..", SegmentKind::kName},
      {"%2", SegmentKind::kName},
      {"%2e%2", SegmentKind::kName},
      {"%252e%252e", SegmentKind::kName},
      {"1.0;x", SegmentKind::kName},
      {"%2f", SegmentKind::kName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segment);
    EXPECT_EQ(segmentKindOf(c.segment), c.kind);
  }
}

TEST(PathSegment, SeparatorsPlainAndEscaped) {
  // One digit per index: 1 for a plain separator, 3 at the percent sign of %2f or %5C, 0
  // elsewhere.
  const std::string text = "a/b\\c%2fd%5Ce%2g%5%2F";
  std::string lengths;
  for (std::size_t i = 0; i < text.size(); ++i) lengths += std::to_string(pathSeparatorAt(text, i));
  EXPECT_EQ(lengths, "010103000300000000300");
  EXPECT_EQ(pathSeparatorAt("%2", 0), 0u);
  EXPECT_EQ(pathSeparatorAt("%2f", 1), 0u);
}

}  // namespace
}  // namespace darezeva::util
