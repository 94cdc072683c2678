#include "kelv/launcher/native_terminal.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/io_error.h"

namespace kelv::launcher {
namespace {

// The query of the native part handed to the terminal library; null until loaded.
std::atomic<jlinenative_window_size_fn> loadedQuery{nullptr};

std::string dlReason() {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

NativeTerminalLibrary NativeTerminalLibrary::load(platform::UniqueFd file,
                                                  const std::filesystem::path& shownAs) {
  if (!file) throw NativeLibraryError("Cannot load native library " + shownAs.string());
  // The descriptor's own name: opening it reaches the very file open on it, whatever
  // the path names by now.
  const std::string name = "/proc/self/fd/" + std::to_string(file.get());
  // Local binding: the library exports one name and must not shadow anything else.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    throw NativeLibraryError("Cannot load native library " + shownAs.string() + ": " + dlReason());
  }
  void* symbol = ::dlsym(handle, JLINENATIVE_WINDOW_SIZE_SYMBOL);
  if (symbol == nullptr) {
    const std::string reason = dlReason();
    ::dlclose(handle);
    throw NativeLibraryError("Native library " + shownAs.string() + " lacks " +
                             JLINENATIVE_WINDOW_SIZE_SYMBOL + ": " + reason);
  }
  // The loader finds a library by the name it was opened with before looking at files:
  // that name must keep meaning this library.
  (void)file.release();
  return NativeTerminalLibrary(reinterpret_cast<jlinenative_window_size_fn>(symbol));
}

platform::TerminalSize NativeTerminalLibrary::size(int fd) const {
  int columns = 0, lines = 0;
  const int rc = query_(fd, &columns, &lines);
  if (rc != 0)
    throw platform::IoError::fromErrno("Terminal size of descriptor " + std::to_string(fd), rc);
  return platform::TerminalSize{columns, lines};
}

bool TerminalLibrary::loaded() { return loadedQuery.load() != nullptr; }

void TerminalLibrary::setLoaded(NativeTerminalLibrary library) {
  loadedQuery.store(library.query_);
}

platform::TerminalSize TerminalLibrary::size() {
  const jlinenative_window_size_fn query = loadedQuery.load();
  if (query == nullptr) throw NativeLibraryError("The terminal native library is not loaded");
  const NativeTerminalLibrary library(query);
  for (int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
    if (::isatty(fd) == 1) return library.size(fd);
  }
  throw platform::IoError("No standard stream is a terminal", ENOTTY);
}

}  // namespace kelv::launcher
