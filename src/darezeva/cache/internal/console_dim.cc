/*
 * Keeps the terminal size in one packed atomic plus a presence flag, so that the common query in
 * dims() takes no lock. On a miss, dims() takes the mutex, runs setup() if no handler is in place
 * yet, and stores a measurement. A resize reaches clear(), which drops only the flag.
 */
#include "darezeva/cache/internal/console_dim.h"

#include <cerrno>
#include <utility>

#include "darezeva/cache/internal/sig_winch.h"
#include "darezeva/cache/internal/terminal.h"
#include "platform/io_error.h"

namespace darezeva::cache::internal {
namespace {

// The casts through uint32 stop a negative line count from spreading its sign into the columns: 80
// by 24 packs to 0x0000005000000018.
std::uint64_t pack(platform::TerminalSize dims) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(dims.columns)) << 32) |
         static_cast<std::uint32_t>(dims.lines);
}

platform::TerminalSize unpack(std::uint64_t packed) {
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32)),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(packed))};
}

}  // namespace

ConsoleDim::ConsoleDim(Measure measure, InstallHandler installHandler)
    : measure_(std::move(measure)), installHandler_(std::move(installHandler)) {}

ConsoleDim& ConsoleDim::get() {
  static ConsoleDim* const instance = new ConsoleDim(
      [] { return Terminal::consoleDims(); },
      [](std::function<void()> onResize) { SigWinch::addHandler(std::move(onResize)); });
  return *instance;
}

std::int32_t ConsoleDim::width() { return get().columns(); }

std::int32_t ConsoleDim::columns() { return dims().columns; }

platform::TerminalSize ConsoleDim::dims() {
  if (present_.load(std::memory_order_acquire)) return unpack(packed_.load());
  std::lock_guard lock(mutex_);
  // Another caller may have measured while this one waited for the lock.
  if (present_.load(std::memory_order_acquire)) return unpack(packed_.load());
  if (!initialized_) setup();
  const platform::TerminalSize measured = measure_();
  packed_.store(pack(measured));
  present_.store(true, std::memory_order_release);
  return measured;
}

void ConsoleDim::setup() {
  try {
    // Runs with mutex_ held, so the installer must not call the callback itself: clear() takes the
    // same lock.
    installHandler_([this] { clear(); });
  } catch (const platform::IoError& e) {
    if (e.error() != EINVAL) throw;
  }
  initialized_ = true;
}

void ConsoleDim::clear() {
  std::lock_guard lock(mutex_);
  present_.store(false, std::memory_order_release);
}

}  // namespace darezeva::cache::internal
