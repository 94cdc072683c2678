// Finding and loading the Windows native bridge library "vezodoruva-0.3.3": a class-path
// entry named "vezodoruva-0.3.3.dll" first, else the platform's library search.
//
// The program carries no copy of the library, so no embedded resource is ever found.
// The loader itself is the platform's: this build runs on Linux and macOS, where the
// bridge is never asked for, and its loader refuses every request; a Windows port (or a
// test) installs its own with setLoader.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "darezeva/jniutils/native_library.h"

namespace platform {
class SystemProperties;
}

namespace darezeva::jniutils {

class LoadWindowsLibrary {
 public:
  LoadWindowsLibrary() = delete;

  static constexpr std::string_view kLibraryName = "vezodoruva-0.3.3";
  // "vezodoruva-0.3.3.dll".
  static std::string libraryFileName();
  // "META-INF/native/windows64/vezodoruva-0.3.3.dll".
  static std::string dllResourcePath();

  // The first entry of `classPath` (split at `separator`, each made absolute against
  // `workingDir`) whose last name is exactly libraryFileName() and which is a regular file.
  [[nodiscard]] static std::optional<std::filesystem::path> fromClassPath(
      std::string_view classPath, char separator, const std::filesystem::path& workingDir);
  // Nothing: the program embeds no resource named dllResourcePath().
  [[nodiscard]] static std::optional<std::filesystem::path> fromResources();

  // Loads the library through `loader`: the file fromClassPath finds in the property
  // "java.class.path" (split at "path.separator") by its path, else the library name.
  // An input/output error (a std::system_error, of the search or the loader) is raised as
  // a std::runtime_error with that error nested; the loader's UnsatisfiedLinkError and
  // anything else pass unchanged.
  [[nodiscard]] static std::shared_ptr<const NativeLibrary> load(
      const platform::SystemProperties& props, const std::filesystem::path& workingDir,
      const LibraryLoader& loader);

  // Loads the library with the global properties and the process's loader, under a
  // process-wide lock; the loaded library is kept (a later load replaces it with the
  // same library). Raises what load raises.
  static void ensureInitialized();
  // The library the last ensureInitialized loaded, or nullptr.
  [[nodiscard]] static std::shared_ptr<const NativeLibrary> loaded();

  // Replaces the process's loader (a Windows port, or a test); an empty one restores the
  // loader that refuses every request.
  static void setLoader(LibraryLoader loader);
};

}  // namespace darezeva::jniutils
