/*
 * Looks for the bridge library on the class path, hands the file or the bare library name to a
 * loader, and keeps the result for the whole process. The loader and the loaded library share one
 * process state: a mutex covers loading and replacing the loader, while readers fetch the library
 * through an atomic pointer without waiting. A port must install its loader before the first
 * ensureInitialized, since the initial one throws.
 */
#include "darezeva/jniutils/load_windows_library.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>

#include "platform/system_properties.h"

namespace darezeva::jniutils {
namespace {

std::shared_ptr<const NativeLibrary> refuseEveryLibrary(const LibraryRequest& request) {
  throw UnsatisfiedLinkError("Cannot load " + request.pathOrName +
                             ": the Windows native bridge loads on Windows only");
}

// The mutex is held while the loader runs and is not recursive, so a loader must not call
// ensureInitialized or setLoader.
struct ProcessState {
  std::mutex mutex;  // serialises loads
  LibraryLoader loader = refuseEveryLibrary;
  std::atomic<std::shared_ptr<const NativeLibrary>> loaded;
};

ProcessState& state() {
  // Never destroyed: the bridge may be asked for while the process exits.
  static auto* const s = new ProcessState;
  return *s;
}

}  // namespace

std::string LoadWindowsLibrary::libraryFileName() { return std::string(kLibraryName) + ".dll"; }

std::string LoadWindowsLibrary::dllResourcePath() {
  return "META-INF/native/windows64/" + libraryFileName();
}

std::optional<std::filesystem::path> LoadWindowsLibrary::fromClassPath(
    std::string_view classPath, char separator, const std::filesystem::path& workingDir) {
  const std::string wanted = libraryFileName();
  std::size_t start = 0;
  while (start <= classPath.size()) {
    // After the last separator find gives npos, which is cut to the size; `start` then passes the
    // size and the loop ends.
    const std::size_t end = std::min(classPath.find(separator, start), classPath.size());
    // An entry that is already absolute replaces `workingDir` here.
    const std::filesystem::path entry = workingDir / classPath.substr(start, end - start);
    std::error_code ec;
    // The name is compared first, so the file system is asked only about matching entries. With
    // the error code, an entry that cannot be examined is skipped instead of raising.
    if (entry.filename() == wanted && std::filesystem::is_regular_file(entry, ec)) return entry;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> LoadWindowsLibrary::fromResources() { return std::nullopt; }

std::shared_ptr<const NativeLibrary> LoadWindowsLibrary::load(
    const platform::SystemProperties& props, const std::filesystem::path& workingDir,
    const LibraryLoader& loader) {
  try {
    const std::string separator = props.getOr("path.separator", ":");
    std::optional<std::filesystem::path> file = fromClassPath(
        props.getOr("java.class.path", ""), separator.empty() ? ':' : separator[0], workingDir);
    if (!file) file = fromResources();
    if (file) return loader(LibraryRequest{file->string(), true});
    return loader(LibraryRequest{std::string(kLibraryName), false});
  } catch (const std::system_error& e) {
    std::throw_with_nested(std::runtime_error(e.what()));
  }
}

void LoadWindowsLibrary::ensureInitialized() {
  ProcessState& s = state();
  const std::lock_guard lock(s.mutex);
  std::error_code ec;
  // On failure the path is empty and relative entries stay relative.
  std::filesystem::path workingDir = std::filesystem::current_path(ec);
  // If load throws, the store is not reached and the library loaded earlier stays.
  s.loaded.store(load(platform::SystemProperties::global(), workingDir, s.loader));
}

std::shared_ptr<const NativeLibrary> LoadWindowsLibrary::loaded() { return state().loaded.load(); }

void LoadWindowsLibrary::setLoader(LibraryLoader loader) {
  ProcessState& s = state();
  const std::lock_guard lock(s.mutex);
  // Affects later loads only; a library already loaded is kept.
  s.loader = loader ? std::move(loader) : LibraryLoader(refuseEveryLibrary);
}

}  // namespace darezeva::jniutils
