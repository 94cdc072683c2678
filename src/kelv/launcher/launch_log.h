// The in-memory log of a daemon run, printed only in the failure report: one line per
// message, its UTC timestamp, a blank and the message.
//
// A client that keeps retrying logs the same few lines thousands of times a second, so
// the log is bounded: a block of up to kMaxRepeatedBlock lines that is repeated right
// away is kept once, followed by one line that counts the repetitions, and of what
// remains the first kHeadLines and the last kTailLines lines are kept, with one line in
// between that counts those left out.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::launcher {

// Not thread-safe: the launcher's main thread adds and reads.
class LaunchLog {
 public:
  static constexpr std::size_t kMaxRepeatedBlock = 8;
  static constexpr std::size_t kHeadLines = 1000;
  static constexpr std::size_t kTailLines = 1000;

  // Adds the line `timestamp` + " " + `message`.
  void add(const std::string& timestamp, std::string_view message);

  // The lines of the report, in the order they were added, repetitions counted and the
  // middle of a long log left out.
  std::vector<std::string> lines() const;

 private:
  // Ends the repetition under way: its count, then the lines of an unfinished block.
  void endRepetition();
  void emit(std::string line);
  void remember(std::string_view message);

  std::vector<std::string> head_;
  std::deque<std::string> tail_;
  std::size_t leftOut_ = 0;
  std::string lastLeftOut_;  // the timestamp of the newest line left out

  std::deque<std::string> recent_;  // the last messages added, at most kMaxRepeatedBlock
  std::size_t plainLines_ = 0;      // the last messages printed as lines of their own
  std::size_t period_ = 0;          // the length of the block repeating, 0 for none
  std::size_t repeats_ = 0;
  std::string lastRepeat_;  // the timestamp of the block's newest repetition
  std::vector<std::pair<std::string, std::string>> unfinished_;  // timestamp, message
};

}  // namespace kelv::launcher
