// The window-size-change signal (SIGWINCH) delivered as an ordinary call.
//
// The signal handler only writes one byte to a self-pipe; a thread of its own, "Signal
// Dispatcher", reads the pipe and runs the registered callback, so the callback may take
// locks and allocate. Signals that arrive while the callback runs are coalesced into one
// more run. Child processes started through process.h and command_runner.h begin with
// the default disposition of the signal.
#pragma once

#include <functional>

namespace platform {

// Makes `callback` the one function run after each window-size-change signal, replacing
// the callback of an earlier call, and installs the handler (with SA_RESTART, replacing
// whatever disposition the signal had) for the life of the process. The first call
// starts the dispatcher thread, a detached thread that lives until the process ends. A
// callback that raises is ignored; the next signal runs it again. Thread-safe. Raises
// IoError when the pipe, the thread or the handler cannot be set up (the error EINVAL
// when the system refuses a handler for the signal).
void onWindowSizeChange(std::function<void()> callback);

}  // namespace platform
