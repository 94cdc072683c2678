/*
 * Passes the callback for window size changes on to the platform layer, keeping nothing itself.
 */
#include "darezeva/cache/internal/sig_winch.h"

#include <utility>

#include "platform/window_size_signal.h"

namespace darezeva::cache::internal {

void SigWinch::addHandler(std::function<void()> callback) {
  platform::onWindowSizeChange(std::move(callback));
}

}  // namespace darezeva::cache::internal
