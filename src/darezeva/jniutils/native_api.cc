/*
 * Provides the process's NativeApi and the default implementation that forwards each method to the
 * loaded bridge library. The first get loads the library, takes the first provider and stores its
 * instance, which later calls return until set replaces it. Each default method converts its
 * arguments to strings, and call finds the entry point by name and runs it. A missing library or
 * entry point raises UnsatisfiedLinkError, and a missing answer is an error except for
 * GetUserEnvironmentVariable.
 */
#include "darezeva/jniutils/native_api.h"

#include <atomic>
#include <stdexcept>

#include "darezeva/jniutils/load_windows_library.h"
#include "darezeva/jniutils/native_library.h"

namespace darezeva::jniutils {
namespace {

std::atomic<std::shared_ptr<NativeApi>>& instance() {
  // Never destroyed: the bridge may be asked for while the process exits.
  static auto* const slot = new std::atomic<std::shared_ptr<NativeApi>>();
  return *slot;
}

// Copies byte for byte in both directions, so zero bytes, including a terminating one, are kept.
std::string bytes(const ByteString& b) { return std::string(b.begin(), b.end()); }
ByteString byteString(const std::string& s) { return ByteString(s.begin(), s.end()); }

// An answer the bridge must always give.
std::string required(std::optional<std::string> answer, std::string_view name) {
  if (!answer) throw std::runtime_error("No answer from native method " + std::string(name));
  return std::move(*answer);
}

}  // namespace

std::shared_ptr<NativeApi> NativeApi::get() {
  if (std::shared_ptr<NativeApi> current = instance().load()) return current;
  // When the lookup throws, nothing is stored, so the next get tries again.
  std::shared_ptr<NativeApi> found = lookup(&LoadWindowsLibrary::ensureInitialized, providers(),
                                            LowPriorityNativeApi::providers());
  instance().store(found);
  return found;
}

// Storing a null pointer makes the next get look the instance up anew.
void NativeApi::set(std::shared_ptr<NativeApi> api) { instance().store(std::move(api)); }

std::shared_ptr<NativeApi> NativeApi::lookup(const std::function<void()>& loadLibrary,
                                             const std::vector<Provider>& primary,
                                             const std::vector<Provider>& lowPriority) {
  // Must come before a provider is used: the instance may rely on the library that this step
  // loads, and a failed load ends the lookup here.
  loadLibrary();
  for (const auto* list : {&primary, &lowPriority}) {
    // Only the first provider of a list is used, and the low-priority list counts only when the
    // primary one is empty.
    if (!list->empty()) return list->front()();
  }
  throw std::runtime_error(
      "No NativeApi instance available. Could not load a Service for class "
      "darezeva.jniutils.NativeApi or class darezeva.jniutils.LowPriorityNativeApi");
}

std::vector<NativeApi::Provider> NativeApi::providers() {
  return {[] { return std::make_shared<DefaultNativeApi>(); }};
}

std::optional<std::string> DefaultNativeApi::call(std::string_view name,
                                                  std::vector<std::string> arguments) const {
  // A library held by this object goes before the process's one. The local pointer keeps the
  // library alive during the call, even if another load replaces it meanwhile.
  const std::shared_ptr<const NativeLibrary> library =
      library_ ? library_ : LoadWindowsLibrary::loaded();
  // The exported name has a suffix: "terminalSize" is looked up as "terminalSizeNative".
  const std::string entry = std::string(name) + "Native";
  if (!library) throw UnsatisfiedLinkError("The Windows native bridge is not loaded: " + entry);
  const std::optional<EntryPoint> function = library->entryPoint(entry);
  if (!function) throw UnsatisfiedLinkError(entry);
  return (*function)(arguments);
}

ByteString DefaultNativeApi::DeleteUserEnvironmentVariable(const ByteString& name) {
  return byteString(required(call("DeleteUserEnvironmentVariable", {bytes(name)}),
                             "DeleteUserEnvironmentVariable"));
}

std::string DefaultNativeApi::GetKnownFolderPath(const std::string& folderId) {
  return required(call("GetKnownFolderPath", {folderId}), "GetKnownFolderPath");
}

std::string DefaultNativeApi::GetModuleFileName() {
  return required(call("GetModuleFileName", {}), "GetModuleFileName");
}

std::optional<ByteString> DefaultNativeApi::GetUserEnvironmentVariable(const ByteString& name) {
  const std::optional<std::string> answer = call("GetUserEnvironmentVariable", {bytes(name)});
  // Here no answer is a valid result and is passed on, where the other methods raise an error
  // through required.
  if (!answer) return std::nullopt;
  return byteString(*answer);
}

ByteString DefaultNativeApi::SetUserEnvironmentVariable(const ByteString& name,
                                                        const ByteString& value) {
  return byteString(required(call("SetUserEnvironmentVariable", {bytes(name), bytes(value)}),
                             "SetUserEnvironmentVariable"));
}

std::string DefaultNativeApi::enableAnsiOutput() {
  return required(call("enableAnsiOutput", {}), "enableAnsiOutput");
}

std::string DefaultNativeApi::terminalSize() {
  return required(call("terminalSize", {}), "terminalSize");
}

}  // namespace darezeva::jniutils
