/*
 * Checks the layer that reaches Windows functions through named entry points of a native library,
 * using a fake library that echoes each call. The echoed text shows which entry point an operation
 * used and which arguments arrived there. Other tests cover the choice between providers, the
 * search for the library file on a class path, and how load errors are passed on. The last group
 * works on the process-wide instance and loader, which its fixture resets after each test.
 */
#include "darezeva/jniutils/native_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "darezeva/jniutils/load_windows_library.h"
#include "darezeva/jniutils/native_library.h"
#include "platform/io_error.h"
#include "platform/system_properties.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::jniutils {
namespace {

using namespace std::string_literals;

// A library whose entry points answer with their name and arguments joined by "|".
class EchoLibrary final : public NativeLibrary {
 public:
  explicit EchoLibrary(std::vector<std::string> names) : names_(std::move(names)) {}
  // A name outside the list yields no entry point, which lets a test model a library that lacks a
  // function.
  std::optional<EntryPoint> entryPoint(std::string_view name) const override {
    for (const std::string& n : names_) {
      if (n == name) {
        // The name is captured by copy, so the entry point stays usable after the loop and even
        // after the library is gone.
        return EntryPoint([n](const std::vector<std::string>& args) -> std::optional<std::string> {
          // This one argument plays the part of a variable that is not set. It arrives with its
          // terminating zero, and the s suffix keeps that zero in the literal, which makes five
          // characters.
          if (n == "GetUserEnvironmentVariableNative" && args.at(0) == "NONE\0"s) {
            return std::nullopt;
          }
          std::string out = n;
          for (const std::string& a : args) out += "|" + a;
          return out;
        });
      }
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> names_;
};

const std::vector<std::string> kAllEntryPoints = {"DeleteUserEnvironmentVariableNative",
                                                  "GetKnownFolderPathNative",
                                                  "GetModuleFileNameNative",
                                                  "GetUserEnvironmentVariableNative",
                                                  "SetUserEnvironmentVariableNative",
                                                  "enableAnsiOutputNative",
                                                  "terminalSizeNative"};

// Built from iterators, so zero bytes are kept and the terminators show up in the comparisons.
std::string text(const ByteString& b) { return std::string(b.begin(), b.end()); }

TEST(DefaultNativeApi, EachOperationCallsItsNativeEntryPoint) {
  DefaultNativeApi api(std::make_shared<EchoLibrary>(kAllEntryPoints));
  EXPECT_EQ(text(api.DeleteUserEnvironmentVariable(CString::toC("A"))),
            "DeleteUserEnvironmentVariableNative|A\0"s);
  EXPECT_EQ(api.GetKnownFolderPath("{id}"), "GetKnownFolderPathNative|{id}");
  EXPECT_EQ(api.GetModuleFileName(), "GetModuleFileNameNative");
  EXPECT_EQ(text(*api.GetUserEnvironmentVariable(CString::toC("PATH"))),
            "GetUserEnvironmentVariableNative|PATH\0"s);
  EXPECT_EQ(api.GetUserEnvironmentVariable(CString::toC("NONE")), std::nullopt);
  // Each argument keeps its own terminator, so a zero byte stands before the second bar as well as
  // at the end.
  EXPECT_EQ(text(api.SetUserEnvironmentVariable(CString::toC("K"), CString::toC("V"))),
            "SetUserEnvironmentVariableNative|K\0|V\0"s);
  EXPECT_EQ(api.enableAnsiOutput(), "enableAnsiOutputNative");
  EXPECT_EQ(api.terminalSize(), "terminalSizeNative");
}

TEST(DefaultNativeApi, AMissingEntryPointFailsAtItsCall) {
  DefaultNativeApi api(
      std::make_shared<EchoLibrary>(std::vector<std::string>{"terminalSizeNative"}));
  // A library that lacks other functions can still be wrapped, and the function it does have
  // works.
  EXPECT_EQ(api.terminalSize(), "terminalSizeNative");
  // The error message is the bare name of the entry point that was looked up.
  EXPECT_THROW_MESSAGE((void)api.GetKnownFolderPath("x"), UnsatisfiedLinkError,
                       "GetKnownFolderPathNative");
}

TEST(NativeApiLookup, LoadsFirstThenPrefersPrimaryProviders) {
  // Records the order of calls, since the result alone would not show whether loading came first
  // or a provider was called needlessly.
  std::vector<std::string> steps;
  const auto load = [&] { steps.push_back("load"); };
  const auto a = std::make_shared<DefaultNativeApi>();
  const auto b = std::make_shared<DefaultNativeApi>();
  const NativeApi::Provider first = [&] {
    steps.push_back("first");
    return a;
  };
  const NativeApi::Provider low = [&] {
    steps.push_back("low");
    return b;
  };
  EXPECT_EQ(NativeApi::lookup(load, {first}, {low}), a);
  EXPECT_EQ(NativeApi::lookup(load, {}, {low}), b);
  // The first lookup adds "load" and "first" and never calls the low-priority provider; the second
  // has no primary provider and adds "load" and "low".
  EXPECT_EQ(steps, (std::vector<std::string>{"load", "first", "load", "low"}));
  EXPECT_THROW_MESSAGE(
      (void)NativeApi::lookup(load, {}, {}), std::runtime_error,
      "No NativeApi instance available. Could not load a Service for class "
      "darezeva.jniutils.NativeApi or class darezeva.jniutils.LowPriorityNativeApi");
  EXPECT_EQ(NativeApi::providers().size(), 1u);
  // The one built-in provider makes a DefaultNativeApi, and the low-priority list starts out
  // empty.
  EXPECT_NE(dynamic_cast<DefaultNativeApi*>(NativeApi::providers().front()().get()), nullptr);
  EXPECT_TRUE(LowPriorityNativeApi::providers().empty());
}

TEST(LoadWindowsLibrary, Names) {
  EXPECT_EQ(LoadWindowsLibrary::libraryFileName(), "vezodoruva-0.3.3.dll");
  EXPECT_EQ(LoadWindowsLibrary::dllResourcePath(),
            "META-INF/native/windows64/vezodoruva-0.3.3.dll");
  EXPECT_EQ(LoadWindowsLibrary::fromResources(), std::nullopt);
}

TEST(LoadWindowsLibrary, FindsTheFirstRegularFileOfThatNameOnTheClassPath) {
  test_support::ScopedTempDir dir;
  const std::filesystem::path root = dir.path();
  std::filesystem::create_directories(root / "a" / "vezodoruva-0.3.3.dll");  // a folder
  std::filesystem::create_directories(root / "b");
  std::filesystem::create_directories(root / "c");
  test_support::writeFile(root / "b" / "vezodoruva-0.3.3.dll", "MZ");
  test_support::writeFile(root / "c" / "vezodoruva-0.3.3.dll", "MZ");
  test_support::writeFile(root / "c" / "Vezodoruva-0.3.3.dll", "MZ");
  // Walked from the left: lib.jar has another name, the entry under a is a folder, and the next
  // one differs in the case of a letter. The absolute path under b is the first match, so the
  // equally valid file under c is not chosen.
  const std::string cp = "lib.jar:a/vezodoruva-0.3.3.dll:c/Vezodoruva-0.3.3.dll:" +
                         (root / "b" / "vezodoruva-0.3.3.dll").string() + ":c/vezodoruva-0.3.3.dll";
  EXPECT_EQ(LoadWindowsLibrary::fromClassPath(cp, ':', root), root / "b" / "vezodoruva-0.3.3.dll");
  // The separator is a parameter, and a relative entry is resolved against the given root, not the
  // working directory of the process.
  EXPECT_EQ(LoadWindowsLibrary::fromClassPath("x;c/vezodoruva-0.3.3.dll", ';', root),
            root / "c" / "vezodoruva-0.3.3.dll");
  EXPECT_EQ(LoadWindowsLibrary::fromClassPath("", ':', root), std::nullopt);
  // With the folder as the only entry there is nothing to fall back on, so no path is returned.
  EXPECT_EQ(LoadWindowsLibrary::fromClassPath("a/vezodoruva-0.3.3.dll", ':', root), std::nullopt);
}

TEST(LoadWindowsLibrary, LoadsTheClassPathFileByPathElseByName) {
  test_support::ScopedTempDir dir;
  test_support::writeFile(dir.path() / "vezodoruva-0.3.3.dll", "MZ");
  std::vector<std::pair<std::string, bool>> requests;
  // Notes what is asked for and returns a fake, so no real library is opened.
  const LibraryLoader loader = [&](const LibraryRequest& r) {
    requests.emplace_back(r.pathOrName, r.byPath);
    return std::make_shared<EchoLibrary>(kAllEntryPoints);
  };
  platform::SystemProperties props;
  // Only the separator is set, so the first load finds no class path and has to ask by name.
  props.set("path.separator", ":");
  (void)LoadWindowsLibrary::load(props, dir.path(), loader);
  props.set("java.class.path", "x.jar:vezodoruva-0.3.3.dll");
  (void)LoadWindowsLibrary::load(props, dir.path(), loader);
  // By name the request is the bare library name without ".dll"; by path it is the full path of
  // the file, with the relative class path entry resolved against the folder.
  EXPECT_EQ(requests, (std::vector<std::pair<std::string, bool>>{
                          {"vezodoruva-0.3.3", false},
                          {(dir.path() / "vezodoruva-0.3.3.dll").string(), true}}));
}

TEST(LoadWindowsLibrary, InputOutputErrorsAreWrappedAndLinkErrorsPassUnchanged) {
  platform::SystemProperties props;
  const LibraryLoader ioFailure =
      [](const LibraryRequest&) -> std::shared_ptr<const NativeLibrary> {
    throw platform::IoError("vezodoruva-0.3.3.dll: Input/output error", EIO);
  };
  try {
    (void)LoadWindowsLibrary::load(props, "/", ioFailure);
    // Reaching this line means that the load did not throw at all.
    FAIL() << "raised nothing";
  } catch (const platform::IoError&) {
    // This handler stands first so that an IoError that was not wrapped fails the test instead of
    // being taken for the wrapper.
    FAIL() << "raised unwrapped";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "vezodoruva-0.3.3.dll: Input/output error");
    // The wrapper repeats the message and carries the original as a nested exception, which
    // rethrow_if_nested throws again.
    EXPECT_THROW(std::rethrow_if_nested(e), platform::IoError);
  }
  const LibraryLoader linkFailure =
      [](const LibraryRequest&) -> std::shared_ptr<const NativeLibrary> {
    throw UnsatisfiedLinkError("no vezodoruva-0.3.3 in the library search path");
  };
  // A link error is not wrapped: it keeps both its type and its message.
  EXPECT_THROW_MESSAGE((void)LoadWindowsLibrary::load(props, "/", linkFailure),
                       UnsatisfiedLinkError, "no vezodoruva-0.3.3 in the library search path");
}

// The process-wide instance and loader; each test leaves both as it found them.
class ProcessBridge : public ::testing::Test {
 protected:
  // Without the reset, a later test would use this one's instance or loader. Some loaders also
  // capture local variables of their test by reference, so they must not stay installed after it
  // ends.
  void TearDown() override {
    NativeApi::set(nullptr);
    LoadWindowsLibrary::setLoader(nullptr);
  }
};

TEST_F(ProcessBridge, AFailedLoadKeepsNoInstanceSoTheNextGetLoadsAgain) {
  int loads = 0;
  LoadWindowsLibrary::setLoader([&](const LibraryRequest&) -> std::shared_ptr<const NativeLibrary> {
    ++loads;
    throw UnsatisfiedLinkError("no vezodoruva-0.3.3 in the library search path");
  });
  EXPECT_THROW((void)NativeApi::get(), UnsatisfiedLinkError);
  EXPECT_THROW((void)NativeApi::get(), UnsatisfiedLinkError);
  // One load for each get: the first failure left nothing behind that the second could return.
  EXPECT_EQ(loads, 2);

  LoadWindowsLibrary::setLoader([&](const LibraryRequest&) {
    ++loads;
    return std::make_shared<EchoLibrary>(kAllEntryPoints);
  });
  const std::shared_ptr<NativeApi> api = NativeApi::get();
  EXPECT_EQ(api->terminalSize(), "terminalSizeNative");
  // The instance is kept once a load succeeds, so this call returns the same object without
  // loading. The count stays at 3, two failures and one success.
  EXPECT_EQ(NativeApi::get(), api);
  EXPECT_EQ(loads, 3);
}

TEST_F(ProcessBridge, TheDefaultLoaderOfThisBuildRefuses) {
  // This needs both resets of the fixture, since an instance or loader left over from another test
  // would let the call succeed.
  EXPECT_THROW((void)NativeApi::get(), UnsatisfiedLinkError);
}

TEST_F(ProcessBridge, ASetInstanceIsUsedWithoutLoading) {
  LoadWindowsLibrary::setLoader([](const LibraryRequest&) -> std::shared_ptr<const NativeLibrary> {
    // ADD_FAILURE is used because FAIL contains a plain return, which does not compile in a
    // function that returns a value.
    ADD_FAILURE() << "loaded";
    return nullptr;
  });
  const auto api =
      std::make_shared<DefaultNativeApi>(std::make_shared<EchoLibrary>(kAllEntryPoints));
  NativeApi::set(api);
  // The same pointer comes back, and the loader above would have reported any attempt to load.
  EXPECT_EQ(NativeApi::get(), api);
}

}  // namespace
}  // namespace darezeva::jniutils
