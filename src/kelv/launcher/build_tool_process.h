// The build tool's processes on the launcher's side: the long-lived daemon, started
// with its output in the daemon folder's "stdout" and "stderr" and a standard input
// pipe nobody writes to, and the one-off child of a no-daemon or BSP run, which shares
// the launcher's standard streams, runs in a fresh run folder named by a random run id
// and is waited for. Both run in their run folder's "sandbox" with the environment
// changes of childEnvironment. Every process starts from an argument vector; nothing
// goes through a shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelv/constants/out_files.h"
#include "kelv/launcher/java_command.h"
#include "platform/process.h"

namespace kelv::launcher {

class TermInfo;

namespace KelvProcessLauncher {

// The output mode as the build tool's processes take it: "regular" or "bsp".
std::string_view outputModeArgument(constants::OutFolderMode mode);

// The run id of a 128-bit identifier: its halves combined by exclusive or, and the
// high and low 32 bits of that again, as exactly eight lower-case hexadecimal digits.
std::string runIdOf(std::uint64_t high, std::uint64_t low);
// A run id drawn from a fresh random identifier.
std::string randomRunId();

// The launcher's environment with the changes every started process gets:
// "KELV_WORKSPACE_ROOT" (the canonical working folder), "KELV_ENABLE_STATIC_CHECKS"
// "true", "KELV_EXECUTABLE_PATH" (the launcher's executable) unless already set, and
// "JDK_JAVA_OPTIONS" as "JDK_JAVA_OPTIONS" + " " + "JAVA_OPTS", trimmed, when that is
// not empty. Entries are "NAME=value", in the environment's order.
std::vector<std::string> childEnvironment(const LauncherContext& ctx);

// Creates `runFolder`/"sandbox" (with the folders above it) unless it exists, and
// returns it. A sandbox that is a symbolic link (which would move the process's
// working folder elsewhere) or not a folder is refused: platform::IoError "Refusing to
// use the sandbox folder " + path + ": it is a symbolic link" (or ": it is not a
// folder"). Raises platform::IoError and std::filesystem::filesystem_error otherwise.
std::filesystem::path createSandbox(const std::filesystem::path& runFolder);

// Creates the sandbox of `runFolder` (createSandbox), gives `request` the changed
// environment and the sandbox as working folder, and starts it. Raises the folder
// creation's errors and platform::IoError when the start fails (a missing program
// included).
std::shared_ptr<platform::Process> configureRunKelvProcess(platform::ProcessSpec request,
                                                           const std::filesystem::path& runFolder,
                                                           const LauncherContext& ctx);

// Starts the daemon for `daemonFolder`: the Java command line, "kelv.daemon.KelvDaemonMain",
// the canonical daemon folder and the output mode argument; output into the folder's
// "stdout" and "stderr" (emptied; a symbolic link there is refused with
// client::UnsafeDaemonFolderError, its target untouched), standard input a pipe, in a
// session of its own (so signals to the launcher's process group or terminal do not
// reach it). Does not wait. Proxy credentials among the "KELV_" properties go into a new
// argument file of the folder, private to the user ("proxy-credentials-" + run id +
// ".args", named on the command line by an "@" element); its path is stored in
// `secretArgsFile` (empty when none was needed), for the caller to remove once the
// daemon has started. Called under the folder's launcher lock, so the argument files
// of earlier starts are stale and removed first.
std::shared_ptr<platform::Process> launchKelvDaemon(
    const JavaLaunchContext& ctx, const std::filesystem::path& daemonFolder,
    constants::OutFolderMode mode, const std::vector<std::string>& classPath,
    std::filesystem::path* secretArgsFile = nullptr);

// The name of the Java argument file, inside a no-daemon run folder, that carries the
// properties which must not show in the process table (isSecretProperty).
inline constexpr std::string_view kSecretArgsFile = "proxy-credentials.args";

// The argument file text of the elements: one element a line, each in double quotes
// with "\", the quote, line feeds, carriage returns, tabs and form feeds escaped, as
// the Java launcher reads argument files.
std::string javaArgumentFile(const std::vector<std::string>& elements);

// Runs the child of a no-daemon or BSP run to its end and returns its exit code. The run
// folder (output folder / "kelv-no-daemon" / run id) is prepared through `termInfo`; the
// command line is the Java command line, the user-set properties, `mainClass`, the
// absolute run folder, the output mode argument, the "kelv-opts" values and `args`;
// proxy credentials (of the Java command line or the user-set properties) are in a 0600
// argument file in the run folder instead. The child's standard streams are the
// launcher's. The run folder is removed after the child ended, also when the start or
// the wait failed. SIGINT, SIGTERM and SIGHUP received meanwhile are passed on to the
// child, whose status is still the result.
int launchKelvNoDaemon(const JavaLaunchContext& ctx, TermInfo& termInfo,
                       const std::vector<std::string>& args, constants::OutFolderMode mode,
                       const std::vector<std::string>& classPath, std::string_view mainClass);

// Deletes `folder` and everything below it, deepest first, through descriptors
// (platform::removeTree); a symbolic link (`folder` itself included) is removed, never
// followed, also when it took a folder's place during the removal. Entries that cannot be
// deleted are skipped. Raises std::filesystem::filesystem_error "cannot list the run
// folder", naming the first folder of the tree that could not be listed, after deleting
// everything else it could. A run folder that holds only what the launcher made in it goes
// in a few calls, without the walk.
void removeRunFolder(const std::filesystem::path& folder);

}  // namespace KelvProcessLauncher
}  // namespace kelv::launcher
