#include "darezeva/cache/loggers/refresh_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "tests/darezeva/cache/loggers/entries.h"

namespace darezeva::cache::loggers {
namespace {

using testing::check;
using testing::download;
using testing::kStart;

TEST(RefreshInfo, FractionIsTheShareReceivedAndIsNotClamped) {
  EXPECT_EQ(download(1000, 4000).fraction(), 0.25);
  EXPECT_EQ(download(1000).fraction(), std::nullopt);
  EXPECT_EQ(check(1000, 2000).fraction(), std::nullopt);
  EXPECT_EQ(download(6000, 4000).fraction(), 1.5);
  EXPECT_TRUE(std::isinf(*download(10, 0).fraction()));
  EXPECT_TRUE(std::isnan(*download(0, 0).fraction()));
}

TEST(RefreshInfo, RateCountsOnlyTheBytesOfThisTransfer) {
  const RefreshInfo::DownloadInfo resumed(
      {.downloaded = 1500, .previouslyDownloaded = 500, .length = 2000, .startTime = kStart});
  EXPECT_EQ(resumed.rate(kStart + 2000), 500.0);
  EXPECT_EQ(resumed.rate(kStart), std::nullopt) << "the same millisecond as the start";
  EXPECT_EQ(resumed.rate(kStart - 10), std::nullopt) << "a clock set back";
  const RefreshInfo::DownloadInfo extreme({.downloaded = 1, .startTime = INT64_MIN});
  EXPECT_GT(*extreme.rate(INT64_MAX), 0.0);
  // The system clock has passed a start time of 0 long ago.
  const RefreshInfo::DownloadInfo old({.downloaded = 1000, .startTime = 0});
  EXPECT_GT(*old.rate(), 0.0);
}

TEST(RefreshInfo, WithSuccessChangesOnlyTheOutcome) {
  const RefreshInfo running = download(1000, 4000, true);
  const RefreshInfo failed = running.withSuccess(false);
  EXPECT_FALSE(failed.success());
  EXPECT_NE(failed, running);
  EXPECT_EQ(failed.withSuccess(true), running);
  EXPECT_EQ(failed.download()->downloaded(), 1000);
  EXPECT_EQ(failed.download()->length(), 4000);
  EXPECT_TRUE(failed.watching());

  const RefreshInfo checking = check(1000, std::nullopt);
  EXPECT_EQ(checking.withSuccess(false), check(1000, std::nullopt, false, false));
  EXPECT_FALSE(checking.watching());
}

TEST(RefreshInfo, PrintsAndHashesItsFields) {
  EXPECT_EQ(download(1000, 4000).toString(),
            "DownloadInfo(1000, 0, Some(4000), 1700000000000, false, false, true)");
  EXPECT_EQ(check(1000, std::nullopt, true).toString(),
            "CheckUpdateInfo(Some(1000), None, true, true)");
  const RefreshInfo entries[] = {
      download(0), download(1),       download(1, 1), download(1, 1, true),
      check(1, 2), check(1, 2, true), check(2, 1),    check(std::nullopt, std::nullopt)};
  std::unordered_set<std::int32_t> hashes;
  for (const RefreshInfo& a : entries) {
    hashes.insert(a.hashCode());
    for (const RefreshInfo& b : entries) EXPECT_EQ(a == b, &a == &b) << a << " " << b;
  }
  EXPECT_EQ(hashes.size(), std::size(entries));
  EXPECT_EQ(download(5, 7).hashCode(), download(5, 7).hashCode());
}

}  // namespace
}  // namespace darezeva::cache::loggers
