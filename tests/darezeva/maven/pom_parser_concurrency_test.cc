// Streaming POM reads on worker threads: many at once share the one handler table, and
// every failure of a read reaches the task that ran it as a typed exception.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/core/compatibility/xml_parse_error.h"
#include "darezeva/core/validation.h"
#include "darezeva/util/task.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/maven/pom_reading.h"

namespace darezeva::maven {
namespace {

using namespace std::chrono_literals;
using testing::readStreaming;
using testing::withCoordinates;
using util::Task;

// The tests run the reader away from the main thread. One has six threads read this POM twenty
// times each and compares their results with a read made afterwards on the test's own thread. The
// other runs failing reads as tasks on a pool and rethrows what each task captured to check its
// type. The text nests exclusions, a profile and a licence so that a read passes through many
// kinds of element.
const std::string kPom = withCoordinates(R"(
  <dependencies><dependency><groupId>o</groupId><artifactId>n</artifactId>
    <exclusions><exclusion><groupId>x</groupId></exclusion></exclusions></dependency></dependencies>
  <profiles><profile><id>p</id><activation><jdk>[11,)</jdk></activation>
    <properties><k>v</k></properties></profile></profiles>
  <licenses><license><name>l</name></license></licenses>)");

TEST(PomParserConcurrency, ReadsOnSeveralThreadsAtOnce) {
  // The first reads of the process build the handler table, from all threads at once.
  std::vector<std::optional<core::Project>> reads(6);
  {
    // The threads join when this block ends, so the reads are complete before they are compared.
    std::vector<std::jthread> threads;
    for (auto& read : reads) {
      // Each thread writes only its own element, and the vector is not resized while they run, so
      // the references stay valid without a lock.
      threads.emplace_back([&read] {
        for (int i = 0; i < 20; ++i) read = *readStreaming(kPom);
      });
    }
  }
  const core::Project expected = *readStreaming(kPom);
  EXPECT_EQ(expected.profiles().size(), 1u);
  for (const auto& read : reads) EXPECT_EQ(read, expected);
}

TEST(PomParserConcurrency, TasksCaptureEveryFailureOfARead) {
  platform::ThreadPool pool(2, platform::ThreadFactory("pom-failures"), 1min);
  const auto failureOf = [&](std::string text) {
    // The task keeps its own copy of the text, and attempt turns an exception of the read into an
    // error value that the calling thread can examine.
    const auto outcome = Task<util::Either<std::string, core::Project>>::delay(
                             [text] { return readStreaming(text); })
                             .attempt()
                             .unsafeRun(pool);
    EXPECT_FALSE(outcome.has_value());
    return outcome ? std::exception_ptr() : outcome.error();
  };
  EXPECT_THROW(std::rethrow_exception(failureOf("<project><groupId>")),
               core::compatibility::XmlParseError);
  EXPECT_THROW(std::rethrow_exception(
                   failureOf(withCoordinates("<dependencies><dependency/></dependencies>"))),
               PomParser::MissingValueError);
  EXPECT_THROW(std::rethrow_exception(failureOf(withCoordinates(
                   "<dependencies><dependency><groupId>a/b</groupId><artifactId>n</artifactId>"
                   "</dependency></dependencies>"))),
               core::AssertionError);
}

}  // namespace
}  // namespace darezeva::maven
