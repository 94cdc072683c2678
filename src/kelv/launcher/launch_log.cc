/*
 * Folds blocks of messages that repeat right away into one count line as they arrive. Each message
 * is compared with the recent ones, then either held back as part of a repetition or emitted to
 * the bounded head and tail. It is remembered in both cases, so the next comparison sees the true
 * sequence.
 */
#include "kelv/launcher/launch_log.h"

#include <algorithm>

namespace kelv::launcher {

void LaunchLog::add(const std::string& timestamp, std::string_view message) {
  if (period_ > 0) {
    if (recent_[recent_.size() - period_] == message) {
      unfinished_.emplace_back(timestamp, message);
      if (unfinished_.size() == period_) {
        ++repeats_;
        lastRepeat_ = timestamp;
        unfinished_.clear();
      }
      remember(message);
      return;
    }
    endRepetition();
  }
  // The block must be the lines printed just above, so the count reads right.
  const std::size_t longest = std::min(recent_.size(), plainLines_);
  // The shortest distance wins. After A, B, a new A matches at p = 2 and is held back; a following
  // B completes the block and makes repeats_ 1.
  for (std::size_t p = 1; p <= longest; ++p) {
    if (recent_[recent_.size() - p] != message) continue;
    period_ = p;
    repeats_ = 0;
    unfinished_.emplace_back(timestamp, message);
    if (p == 1) {
      repeats_ = 1;
      lastRepeat_ = timestamp;
      unfinished_.clear();
    }
    remember(message);
    return;
  }
  emit(timestamp + " " + std::string(message));
  ++plainLines_;
  remember(message);
}

std::vector<std::string> LaunchLog::lines() const {
  // Closing the repetition on a copy lets later add calls continue it.
  LaunchLog ended = *this;
  ended.endRepetition();
  std::vector<std::string> out = ended.head_;
  if (ended.leftOut_ > 0) {
    out.push_back(ended.lastLeftOut_ + " (" + std::to_string(ended.leftOut_) + " lines left out)");
  }
  out.insert(out.end(), ended.tail_.begin(), ended.tail_.end());
  return out;
}

void LaunchLog::endRepetition() {
  if (period_ == 0) return;
  if (repeats_ > 0) {
    std::string what =
        period_ == 1 ? "the previous line" : "the previous " + std::to_string(period_) + " lines";
    emit(lastRepeat_ + " (" + what + " repeated " + std::to_string(repeats_) +
         (repeats_ == 1 ? " more time)" : " more times)"));
    // A later block must not reach back across the count line just emitted.
    plainLines_ = 0;
  }
  // For A, B, A, C the second A completed no block, so it is printed with its own timestamp.
  for (auto& [timestamp, message] : unfinished_) {
    emit(timestamp + " " + message);
    ++plainLines_;
  }
  unfinished_.clear();
  period_ = 0;
  repeats_ = 0;
}

void LaunchLog::emit(std::string line) {
  if (head_.size() < kHeadLines) {
    head_.push_back(std::move(line));
    return;
  }
  tail_.push_back(std::move(line));
  if (tail_.size() > kTailLines) {
    const std::string& dropped = tail_.front();
    lastLeftOut_ = dropped.substr(0, dropped.find(' '));
    tail_.pop_front();
    // Counts emitted lines, so a count line adds one however many messages it covers.
    ++leftOut_;
  }
}

void LaunchLog::remember(std::string_view message) {
  recent_.emplace_back(message);
  if (recent_.size() > kMaxRepeatedBlock) recent_.pop_front();
}

}  // namespace kelv::launcher
