// The handler of the window-size-change signal, as the console dimensions install it.
#pragma once

#include <functional>

namespace darezeva::cache::internal {

class SigWinch {
 public:
  SigWinch() = delete;
  // Runs `callback` after each window-size-change signal, on the thread "Signal
  // Dispatcher" and never in the signal's own context; replaces the callback of an earlier
  // call and stays installed until the process ends. Raises platform::IoError when the
  // handler cannot be installed (the error EINVAL when the system refuses it one).
  static void addHandler(std::function<void()> callback);
};

}  // namespace darezeva::cache::internal
