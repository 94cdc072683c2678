// The terminal's dimensions, measured once and kept until the window changes size.
//
// The first query measures (Terminal::consoleDims) under the lock, so callers that arrive
// meanwhile wait for that one measurement, and installs the window-size handler, whose
// callback only empties the cache; the next query measures again. Nothing renews the value
// on a timer. Later queries read one atomic value and take no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/terminal.h"

namespace darezeva::cache::internal {

class ConsoleDim {
 public:
  using Measure = std::function<platform::TerminalSize()>;
  using InstallHandler = std::function<void(std::function<void()> onResize)>;

  // A cache over `measure` that installs its clearing callback through `installHandler`
  // at the first query. The process uses get(); tests build their own.
  ConsoleDim(Measure measure, InstallHandler installHandler);
  ConsoleDim(const ConsoleDim&) = delete;
  ConsoleDim& operator=(const ConsoleDim&) = delete;

  // The process-wide instance over Terminal::consoleDims and SigWinch::addHandler,
  // created on the first call and never destroyed.
  [[nodiscard]] static ConsoleDim& get();
  // The columns of the process-wide instance (its `width`).
  [[nodiscard]] static std::int32_t width();

  // The columns of dims(): the instance operation width.
  [[nodiscard]] std::int32_t columns();
  // The cached dimensions, or, when none are cached, a measurement, stored whatever it
  // yields (the fallback too). The first query also installs the handler: a refusal with
  // EINVAL is ignored, any other failure raises here and is tried again at the next
  // query. A failure of the measurement raises here and stores nothing. Thread-safe.
  [[nodiscard]] platform::TerminalSize dims();

 private:
  void setup();
  void clear();

  Measure measure_;
  InstallHandler installHandler_;
  std::mutex mutex_;
  // The dimensions as one 64-bit value (columns in the high half), valid while present_
  // is set: written before present_ is set, so a reader that sees present_ reads a
  // measured value (possibly a newer one).
  std::atomic<std::uint64_t> packed_{0};
  std::atomic<bool> present_{false};
  bool initialized_ = false;  // guarded by mutex_
};

}  // namespace darezeva::cache::internal
