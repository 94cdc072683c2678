// The interface of the Windows native bridge, its one implementation over the bridge
// library, and the process-wide instance the front operations use.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/jniutils/c_string.h"
#include "darezeva/jniutils/native_library.h"

namespace darezeva::jniutils {

// The bridge's seven operations; implementations may be called from any thread. Names
// and values cross as byte strings (CString), the other answers as texts.
class NativeApi {
 public:
  virtual ~NativeApi() = default;

  virtual ByteString DeleteUserEnvironmentVariable(const ByteString& name) = 0;
  virtual std::string GetKnownFolderPath(const std::string& folderId) = 0;
  virtual std::string GetModuleFileName() = 0;
  // Nothing, "E" and a message, or a status character other than "E" and the value.
  virtual std::optional<ByteString> GetUserEnvironmentVariable(const ByteString& name) = 0;
  virtual ByteString SetUserEnvironmentVariable(const ByteString& name,
                                                const ByteString& value) = 0;
  virtual std::string enableAnsiOutput() = 0;
  // "error:" and a message, or width ":" height in decimal.
  virtual std::string terminalSize() = 0;

  // Makes an instance of a registered provider.
  using Provider = std::function<std::shared_ptr<NativeApi>()>;

  // The process-wide instance. While none is set: loads the bridge library
  // (LoadWindowsLibrary::ensureInitialized), then takes the first provider registered for
  // NativeApi, else the first registered for LowPriorityNativeApi, and keeps it. Raises
  // what the load raises (the instance stays unset, so the next call loads again), or
  // std::runtime_error "No NativeApi instance available. Could not load a Service for
  // class darezeva.jniutils.NativeApi or class darezeva.jniutils.LowPriorityNativeApi".
  // Takes no lock; concurrent first calls each store an equivalent instance.
  [[nodiscard]] static std::shared_ptr<NativeApi> get();
  // Replaces the process-wide instance; after a set, get never loads the library.
  static void set(std::shared_ptr<NativeApi> instance);

  // The lookup of get with its inputs given: `loadLibrary` first, then the providers.
  [[nodiscard]] static std::shared_ptr<NativeApi> lookup(const std::function<void()>& loadLibrary,
                                                         const std::vector<Provider>& primary,
                                                         const std::vector<Provider>& lowPriority);
  // The providers registered for NativeApi: DefaultNativeApi alone.
  [[nodiscard]] static std::vector<Provider> providers();
};

// The registration point of fallback providers; none is registered.
class LowPriorityNativeApi : public NativeApi {
 public:
  [[nodiscard]] static std::vector<Provider> providers() { return {}; }
};

// Each operation calls the loaded bridge library's entry point of the same name followed
// by "Native" with the same arguments and answers what it answers. An entry point is
// looked up at each call; a library without it raises UnsatisfiedLinkError then.
class DefaultNativeApi final : public LowPriorityNativeApi {
 public:
  // Over the library LoadWindowsLibrary loaded.
  DefaultNativeApi() = default;
  // Over `library` (tests).
  explicit DefaultNativeApi(std::shared_ptr<const NativeLibrary> library)
      : library_(std::move(library)) {}

  ByteString DeleteUserEnvironmentVariable(const ByteString& name) override;
  std::string GetKnownFolderPath(const std::string& folderId) override;
  std::string GetModuleFileName() override;
  std::optional<ByteString> GetUserEnvironmentVariable(const ByteString& name) override;
  ByteString SetUserEnvironmentVariable(const ByteString& name, const ByteString& value) override;
  std::string enableAnsiOutput() override;
  std::string terminalSize() override;

 private:
  // The answer of entry point `name` + "Native" to `arguments`.
  std::optional<std::string> call(std::string_view name, std::vector<std::string> arguments) const;

  std::shared_ptr<const NativeLibrary> library_;
};

}  // namespace darezeva::jniutils
