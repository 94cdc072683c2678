// Installs the embedded terminal native library into the user's cache folder and loads
// it, once per process, before the first terminal-size probe.
//
// Installation protocol (shared by every launcher of the same user and version, with no
// file lock between processes): each launcher writes the library into its own uniquely
// named temporary file next to the final name and publishes it by an atomic rename that
// never replaces a file already there. Folders created on the way are private to the
// user (0700).
//
// Trust: the cache folder may have been prepared by someone else. The library is loaded
// only from folders that the user owns and that group and others cannot write (from the
// cache base folder down; the folders above may also be root's, and may be writable by
// all when sticky, as /tmp is), so nobody else can swap it. The file itself is opened
// without following links through those folders, must be a regular file the user owns
// that group and others cannot write, and is compared byte for byte with the embedded
// copy on that descriptor; the very descriptor compared is the one loaded, so nothing can
// change between the check and the load. A file that fails is replaced atomically; a
// folder that fails makes the attempt fail, and the launcher runs without the library.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kelv/launcher/native_terminal.h"
#include "platform/environment.h"
#include "platform/os.h"
#include "platform/system_properties.h"
#include "platform/unique_fd.h"

namespace kelv::launcher {

// An installation that failed; the cause, when there is one, is nested
// (std::rethrow_if_nested).
class JLineNativeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JLineNativeLoader {
 public:
  // What the installed file was found to be, and what the installation did about it.
  enum class Install { kInstalled, kKept, kReplaced };

  // The world an installation attempt works in; the process's own by default.
  struct Context {
    const platform::Environment* env = nullptr;
    platform::SystemProperties* props = nullptr;
    platform::OsDescriptor os;
    std::optional<std::string> version;
    // The embedded bytes of a resource, or nothing when the program lacks it.
    std::function<std::optional<std::string_view>(std::string_view name)> findResource;

    static Context process();
  };

  // The loader of library version `jlineNativeVersion` under the cache base folder
  // `cacheBase`, for the platform `os`. Raises JLineNativeError when the program holds
  // no library for that platform.
  JLineNativeLoader(std::string jlineNativeVersion, const std::filesystem::path& cacheBase,
                    const platform::OsDescriptor& os);

  const std::string& jlineNativeVersion() const { return jlineNativeVersion_; }
  // The version folder: the cache base, "jline", the version.
  const std::filesystem::path& kelvJLineNativeDir() const { return kelvJLineNativeDir_; }
  // The library file: the version folder, the platform folder, the library file name.
  const std::filesystem::path& kelvJLineNativeLibLocation() const {
    return kelvJLineNativeLibLocation_;
  }

  // The installed library, open read-only on a descriptor whose bytes were compared with
  // the embedded copy.
  struct InstalledLibrary {
    Install outcome;
    platform::UniqueFd file;
  };

  // Copies `embedded` into the library location: a temporary file in the library's
  // folder, renamed to the final name unless a file is there by now (which is then kept).
  // The temporary file never outlives the call. Raises JLineNativeError when a folder of
  // the location is not the user's alone (see Trust above), and JLineNativeError wrapping
  // the input/output error.
  void loadSlow(std::string_view embedded) const;

  // Makes the library file hold exactly `embedded` and opens it: installs it when
  // missing, keeps it when it is the user's own regular file, writable by nobody else,
  // with the same bytes, else replaces it atomically. Raises as loadSlow, and
  // JLineNativeError when even the replaced file does not hold the embedded bytes.
  InstalledLibrary install(std::string_view embedded) const;

  // The cache base folder: "UserProfile" + ".cache/kelv" on Windows; elsewhere
  // "XDG_CACHE_HOME" + "kelv" (an empty value counts as unset), else "user.home" +
  // ".cache/kelv". Raises JLineNativeError when the variable or property it needs is
  // absent.
  static std::filesystem::path cacheBaseFolder(const platform::OsDescriptor& os,
                                               const platform::Environment& env,
                                               const platform::SystemProperties& props);
  // The platform folder ("Linux/x86_64"), or nothing for a platform without a library.
  static std::optional<std::string> platformFolder(const platform::OsDescriptor& os);
  // "libjlinenative.so", "libjlinenative.jnilib" on Mac, "jlinenative.dll" on Windows.
  static std::string libraryFileName(const platform::OsDescriptor& os);
  // "org/jline/nativ/" + platform folder + "/" + library file name, or nothing for a
  // platform without a library.
  static std::optional<std::string> jlineNativeLibResourcePath(const platform::OsDescriptor& os);
  // The same for the platform this process runs on.
  static std::optional<std::string> jlineNativeLibResourcePath();

  // One whole attempt in `context`: installs the library, sets the properties
  // "library.jline.path" (the version folder) and "library.jline.name" (the file name),
  // and loads the compared descriptor. Raises JLineNativeError for installation failures
  // (an untrusted folder included; nothing is set then) and NativeLibraryError when
  // loading fails (the properties then stay set).
  static NativeTerminalLibrary installAndLoad(const Context& context);
  // The installation and the two properties of installAndLoad, without the load: for a
  // process that never measures a terminal (it has no console), whose build-tool
  // processes still load the library from there. Raises as installAndLoad does for the
  // installation.
  static void installWithoutLoading(const Context& context);

  // Whether an attempt of this process succeeded.
  static bool initialized();
  // Does nothing once initialized, else doInitJLineNative.
  static void initJLineNative();
  // Unless initialized, installWithoutLoading in the process's context, serialised as
  // doInitJLineNative is; initialized stays false, as nothing is loaded.
  static void installJLineNative();
  // Serialised within the process: unless initialized, installAndLoad in the process's
  // context, hands the library to the terminal library and sets initialized. A failed
  // attempt raises and leaves initialized false.
  static void doInitJLineNative();

 private:
  // Opens the library's folder through folders checked as Trust above describes,
  // creating the missing ones private to the user. Raises JLineNativeError for a folder that fails
  // the check and platform::IoError for other failures.
  platform::UniqueFd openLibraryFolder() const;
  // What publish does when the library file is already there.
  enum class OnExisting { kKeep, kReplace };
  // Writes `bytes` into a fresh temporary file in `folder` and renames it to the library
  // file name: over an existing file with kReplace, else only when none is there.
  void publish(const platform::UniqueFd& folder, std::string_view bytes,
               OnExisting onExisting) const;
  // The installation of `context` (install) with the two properties set.
  struct Published;
  static Published installAndPublish(const Context& context);

  std::filesystem::path cacheBase_;
  std::string jlineNativeVersion_;
  std::filesystem::path kelvJLineNativeDir_;
  std::filesystem::path kelvJLineNativeLibLocation_;
};

}  // namespace kelv::launcher
