/*
 * Exercises DarezevaLibrary::load on a real shared library, copied into a temporary folder so that
 * its permissions, owner and surroundings can be altered without touching the built one. Loading
 * checks the file and its folder, opens the library and looks up an entry point; a failure is
 * expected as DarezevaLibraryError naming the path. A separate fixture covers DarezevaCallerState,
 * which captures the system properties, proxy authenticator and thread name and applies them
 * again. That state belongs to the running process, so the fixture saves it before a test and
 * restores it afterwards.
 */
#include "kelv/launcher/darezeva_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "darezeva/proxy/proxy_authenticator.h"
#include "platform/system_properties.h"
#include "platform/thread_name.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::launcher {
namespace {

namespace fs = std::filesystem;

#ifdef KELV_DAREZEVA_LIBRARY
// The path comes from the build as a macro; the #else branch keeps the file compiling where the
// macro isn't defined.
constexpr const char* kBuiltLibrary = KELV_DAREZEVA_LIBRARY;
#else
constexpr const char* kBuiltLibrary = "";
#endif
#ifdef KELV_JLINENATIVE_LIBRARY
// A shared library that loads but isn't the resolver, needed for the case where the entry point is
// absent.
constexpr const char* kOtherLibrary = KELV_JLINENATIVE_LIBRARY;
#else
constexpr const char* kOtherLibrary = "";
#endif

// The location is worked out from the path text: the last component is replaced and the folder
// kept.
TEST(DarezevaLibrary, LivesBesideTheExecutable) {
  EXPECT_EQ(DarezevaLibrary::locationFor("/opt/kelv/bin/kelv"),
            fs::path("/opt/kelv/bin/libkelv-darezeva.so"));
}

// The addresses are compared, so a second load of the same path has to return the same service
// object, not an equal one.
TEST(DarezevaLibrary, TheBuiltLibraryLoadsAndAnswersOneService) {
  test_support::ScopedTempDir dir;
  const fs::path copy = dir.path() / kDarezevaLibraryName;
  fs::copy_file(kBuiltLibrary, copy);
  const DarezevaService& service = DarezevaLibrary::load(copy);
  EXPECT_EQ(&DarezevaLibrary::load(copy), &service);
}

// Mode 1777 lets everyone write to the folder, which would be refused without the sticky bit. With
// it, users can't rename or delete files that others own there, unless they own the folder or are
// root, so the library can't simply be swapped.
TEST(DarezevaLibrary, AStickyFolderAllForAllIsTrusted) {
  test_support::ScopedTempDir dir;
  fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
  const fs::path copy = dir.path() / kDarezevaLibraryName;
  fs::copy_file(kBuiltLibrary, copy);
  EXPECT_NO_THROW((void)DarezevaLibrary::load(copy));
}

// What each case leaves at the library's place, and the message the load then raises
// (after the library's path).
struct Refusal {
  std::string name;
  // Runs when the folder exists and the library doesn't, so a case that does nothing is the
  // missing file. It receives both paths because some cases change the folder.
  std::function<void(const fs::path& folder, const fs::path& library)> prepare;
  // "@" marks where the library's path goes, since the temporary folder is known only at run time.
  std::string message;
};

// The cases differ in how far a load gets. The link points to a library that would load, so the
// link itself is refused and not its target. The last case passes the file checks and is opened,
// then fails on the missing entry point, which is why its message says "Cannot load" and not
// "Refusing to load".
TEST(DarezevaLibrary, RefusesWhatItCannotTrustNamingThePath) {
  const std::string missing = " (it is installed next to the kelv executable)";
  const Refusal cases[] = {
      {"missing file", [](const fs::path&, const fs::path&) {},
       "Kelv's resolver library is missing: @" + missing},
      {"missing folder", [](const fs::path& folder, const fs::path&) { fs::remove(folder); },
       "Kelv's resolver library is missing: @" + missing},
      {"symbolic link",
       [](const fs::path&, const fs::path& library) { fs::create_symlink(kBuiltLibrary, library); },
       "Refusing to load Kelv's resolver library @: it is a symbolic link"},
      {"folder in its place",
       [](const fs::path&, const fs::path& library) { fs::create_directory(library); },
       "Refusing to load Kelv's resolver library @: it is not a regular file"},
      {"group-writable file",
       [](const fs::path&, const fs::path& library) {
         fs::copy_file(kBuiltLibrary, library);
         // Adding the bit keeps the other permissions of the copy, so group write access is the
         // one thing that changes.
         fs::permissions(library, fs::perms::group_write, fs::perm_options::add);
       },
       "Refusing to load Kelv's resolver library @: group or others can write it"},
      {"others-writable folder",
       [](const fs::path& folder, const fs::path& library) {
         fs::copy_file(kBuiltLibrary, library);
         // The file itself is left as copied and the folder has no sticky bit, so the refusal must
         // come from the check of the folder.
         fs::permissions(folder, fs::perms::others_write, fs::perm_options::add);
       },
       "Refusing to load Kelv's resolver library @: group or others can write its folder"},
      {"shared object of something else",
       [](const fs::path&, const fs::path& library) { fs::copy_file(kOtherLibrary, library); },
       "Cannot load Kelv's resolver library @: it has no entry point kelv_darezeva_service "
       "(not a resolver library of this build)"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedTempDir dir;
    // A folder inside the temporary one can be removed or opened to others by a case while the
    // outer one stays as it was for the cleanup.
    const fs::path folder = dir.path() / "bin";
    fs::create_directory(folder);
    // Sets mode 744 explicitly. With a loose umask the new folder could be writable by group or
    // others, and cases about the file would then fail with the message about the folder.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const fs::path library = folder / kDarezevaLibraryName;
    c.prepare(folder, library);
    std::string message = c.message;
    // Replaces the single "@" with the full path, giving the exact text the error must have.
    message.replace(message.find('@'), 1, library.string());
    EXPECT_THROW_MESSAGE((void)DarezevaLibrary::load(library), DarezevaLibraryError, message);
  }
}

// The copy first belongs to the user running the test, so it has to be given away to reach this
// check, and only a privileged process may do that. The id 4242 needs no account, as the message
// shows the number and not a name.
TEST(DarezevaLibrary, ALibraryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  test_support::ScopedTempDir dir;
  const fs::path library = dir.path() / kDarezevaLibraryName;
  fs::copy_file(kBuiltLibrary, library);
  ASSERT_EQ(::chown(library.c_str(), 4242, 4242), 0);
  EXPECT_THROW_MESSAGE((void)DarezevaLibrary::load(library), DarezevaLibraryError,
                       "Refusing to load Kelv's resolver library " + library.string() +
                           ": it is owned by user 4242");
}

// A regular file passes the checks on the file and fails when it is opened as a library. Only the
// start of the message is compared, and the reason after the colon is left open.
TEST(DarezevaLibrary, AFileThatIsNoSharedObjectCannotBeLoaded) {
  test_support::ScopedTempDir dir;
  const fs::path library = dir.path() / kDarezevaLibraryName;
  test_support::writeFile(library, "not a shared object\n");
  try {
    (void)DarezevaLibrary::load(library);
    ADD_FAILURE() << "loaded a text file";
  } catch (const DarezevaLibraryError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Cannot load Kelv's resolver library " +
                                                  library.string() + ": "))
        << e.what();
  }
}

// The launcher's state, put back after a test that changes it.
class CallerStateTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so the changed properties and thread name don't leak into
  // later tests.
  void TearDown() override { DarezevaCallerState::adopt(saved_); }

 private:
  // Captured while the fixture is constructed, which is before the test body can change anything;
  // GoogleTest builds a new fixture for each test.
  DarezevaCallerState saved_ = DarezevaCallerState::ofProcess();
};

// Adopting replaces the state and doesn't merge it: the property set beforehand is absent from the
// new state and must be gone afterwards. Reading the state back has to give the same properties,
// the same authenticator object and the same thread name.
TEST_F(CallerStateTest, AdoptingMakesTheStateThisProcesssExactly) {
  platform::SystemProperties& props = platform::SystemProperties::global();
  props.set("kelv.test.stale", "gone after adopting");
  auto authenticator = std::make_shared<const darezeva::proxy::ProxyAuthenticator>(
      darezeva::proxy::ProxyAuthenticator::Endpoint{},
      darezeva::proxy::ProxyAuthenticator::Endpoint{});
  const DarezevaCallerState state{
      {{"http.proxyHost", "proxy.invalid"}, {"user.home", "/home/someone"}},
      authenticator,
      "caller-thread"};

  DarezevaCallerState::adopt(state);
  const DarezevaCallerState now = DarezevaCallerState::ofProcess();
  EXPECT_EQ(now.properties, state.properties);
  EXPECT_EQ(now.authenticator, authenticator);
  EXPECT_EQ(now.threadName, "caller-thread");
  EXPECT_FALSE(props.get("kelv.test.stale"));

  // Empty parts count as values as well: an empty map removes every property, and a null
  // authenticator clears the default one instead of leaving the previous one in place.
  DarezevaCallerState::adopt({{}, nullptr, "caller-thread"});
  EXPECT_TRUE(platform::SystemProperties::global().entries().empty());
  EXPECT_EQ(darezeva::proxy::DefaultAuthenticator::get(), nullptr);
}

}  // namespace
}  // namespace kelv::launcher
