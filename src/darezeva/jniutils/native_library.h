// The Windows native bridge library as the system sees it once loaded: entry points
// found by name, each taking and giving byte sequences (texts as UTF-8, byte strings as
// they are).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace darezeva::jniutils {

// A library that cannot be found or loaded, or that lacks an entry point.
class UnsatisfiedLinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry point: its arguments in order, its answer or nothing. May be called from any
// thread; what it raises reaches the caller.
using EntryPoint =
    std::function<std::optional<std::string>(const std::vector<std::string>& arguments)>;

// A loaded library; it stays loaded until the process ends.
class NativeLibrary {
 public:
  virtual ~NativeLibrary() = default;
  // The entry point `name`, or nothing when the library does not export it.
  [[nodiscard]] virtual std::optional<EntryPoint> entryPoint(std::string_view name) const = 0;
};

// What the loader is asked for: a library file by its absolute path, or a library name
// for the platform's search of shared libraries.
struct LibraryRequest {
  std::string pathOrName;
  bool byPath = false;
};

// Loads a library; raises UnsatisfiedLinkError when it cannot.
using LibraryLoader =
    std::function<std::shared_ptr<const NativeLibrary>(const LibraryRequest& request)>;

}  // namespace darezeva::jniutils
