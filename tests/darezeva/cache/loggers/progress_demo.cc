// The console logger as a process of its own: it reports downloads and update checks as
// the cache would, through RefreshLogger::create (standard error, the display of the
// ANSI decision), for the tests that look at what a terminal or a log file receives.
//
//   progress_demo terminal   downloads and checks, waiting mid-way for the window to
//                            change its width (exit 3 when it does not within 20 s)
//   progress_demo file       one slow download that writes no line for more than five
//                            seconds
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "darezeva/cache/internal/console_dim.h"
#include "darezeva/cache/loggers/refresh_logger.h"
#include "darezeva/util/artifact.h"

namespace {

using darezeva::cache::internal::ConsoleDim;
using darezeva::cache::loggers::RefreshLogger;
using namespace std::chrono_literals;

void sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

void transfer(RefreshLogger& logger, const std::string& url, std::int64_t length) {
  logger.downloadingArtifact(url, darezeva::util::Artifact::apply(url));
  logger.downloadLength(url, length, 0, false);
  for (std::int64_t done = length / 4; done <= length; done += length / 4) {
    sleep(60ms);
    logger.downloadProgress(url, done);
  }
}

int terminalRun() {
  const std::string wide =
      "https://repo.example/maven2/org/example/first-library/1.0.0/first-library-1.0.0.jar";
  const std::string waiting = "https://repo.example/maven2/org/example/waiting/1.0/waiting-1.0.jar";
  const std::string narrow =
      "https://repo.example/maven2/org/example/second-library/2.0.0/second-library-2.0.0.jar";
  const std::string metadata = "https://repo.example/maven2/org/example/maven-metadata.xml";
  const auto logger = RefreshLogger::create();
  logger->init();
  transfer(*logger, wide, 4096);
  logger->checkingUpdates(metadata, std::nullopt);
  logger->downloadingArtifact(waiting, darezeva::util::Artifact::apply(waiting));
  logger->downloadedArtifact(wide, true);
  logger->checkingUpdatesResult(metadata, std::nullopt, std::nullopt);

  // The test resizes the window once it sees the waiting download drawn.
  const std::int32_t before = ConsoleDim::width();
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (ConsoleDim::width() == before) {
    if (std::chrono::steady_clock::now() > limit) return 3;
    sleep(10ms);
  }
  transfer(*logger, narrow, 2048);
  logger->downloadedArtifact(narrow, true);
  logger->downloadProgress(waiting, 10);
  logger->downloadedArtifact(waiting, false);
  logger->stop();
  return 0;
}

int fileRun() {
  const std::string url = "https://repo.example/maven2/org/example/slow/1.0/slow-1.0.jar";
  const auto logger = RefreshLogger::create();
  logger->init();
  logger->downloadingArtifact(url, darezeva::util::Artifact::apply(url));
  logger->downloadLength(url, 2727, 0, false);
  // A slow transfer: the engine keeps reporting the bytes on disk, which stay the same.
  // Ticks come every second; the block is written at the first one after five seconds
  // without a line, and the next could only come five seconds after it.
  for (int i = 0; i < 30; ++i) {
    logger->downloadProgress(url, 1234);
    sleep(250ms);
  }
  logger->downloadProgress(url, 2727);
  logger->downloadedArtifact(url, true);
  logger->stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 2;
  if (argc == 2 && std::strcmp(argv[1], "terminal") == 0) status = terminalRun();
  if (argc == 2 && std::strcmp(argv[1], "file") == 0) status = fileRun();
  // The timer's thread may still be ending: leave without running static destructors.
  std::fflush(nullptr);
  ::_exit(status);
}
