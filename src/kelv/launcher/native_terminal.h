// The terminal library's native part: the shared library that answers the terminal
// size, as loaded into this process, and the terminal library's process-wide record
// of whether that part is in place.
#pragma once

#include <filesystem>
#include <stdexcept>

#include "kelv/native/jlinenative.h"
#include "platform/terminal.h"
#include "platform/unique_fd.h"

namespace kelv::launcher {

// A native library that cannot be loaded, or that lacks the expected entry point.
class NativeLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The terminal native library, loaded. A loaded library stays mapped for the rest of
// the process (it is never unloaded), so this is a plain copyable handle.
class NativeTerminalLibrary {
 public:
  // Loads the shared library open on `file` (through its descriptor, so exactly the file
  // the caller checked is loaded; `shownAs` names it in errors) and resolves its size
  // query. A loaded library keeps its descriptor for the rest of the process: the
  // descriptor's number names the library among those loaded, and must not name another
  // one later. Raises NativeLibraryError with the system's reason.
  static NativeTerminalLibrary load(platform::UniqueFd file, const std::filesystem::path& shownAs);

  // The size of the terminal behind `fd`; raises platform::IoError when `fd` is no
  // terminal or cannot be asked.
  platform::TerminalSize size(int fd) const;

 private:
  friend class TerminalLibrary;
  explicit NativeTerminalLibrary(jlinenative_window_size_fn query) : query_(query) {}
  jlinenative_window_size_fn query_;
};

// The terminal library's side: the native part it measures with. Thread-safe.
class TerminalLibrary {
 public:
  TerminalLibrary() = delete;

  // The terminal library's "loaded" flag: its native part is in place.
  static bool loaded();
  // Hands a loaded native part to the terminal library and sets "loaded".
  static void setLoaded(NativeTerminalLibrary library);

  // The size of the launcher's terminal: that of standard output, else standard input,
  // else standard error, whichever is a terminal first. Raises NativeLibraryError when
  // the native part is not loaded and platform::IoError when no standard stream is a
  // terminal.
  static platform::TerminalSize size();
};

}  // namespace kelv::launcher
