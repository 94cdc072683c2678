#include "kelv/launcher/build_tool_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>

#include "kelv/client/client_util.h"
#include "kelv/client/daemon_folder.h"
#include "kelv/launcher/term_info.h"
#include "platform/environment.h"
#include "platform/fd_io.h"
#include "platform/io_error.h"
#include "platform/random_uuid.h"
#include "platform/system_properties.h"
#include "platform/text.h"
#include "platform/tree_removal.h"
#include "platform/unique_fd.h"

namespace kelv::launcher::KelvProcessLauncher {

namespace fs = std::filesystem;

namespace {

void setVariable(std::vector<std::pair<std::string, std::string>>& env, const std::string& name,
                 std::string value) {
  for (auto& entry : env) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  env.emplace_back(name, std::move(value));
}

void writeWholeFile(int fd, const std::string& text, const fs::path& path) {
  if (const int error = platform::writeAll(fd, text)) {
    throw platform::IoError::fromErrno("cannot write " + path.string(), error);
  }
}

// Writes the argument file private to the user; an existing file is never reused.
void writeSecretArgs(const fs::path& path, const std::vector<std::string>& elements) {
  platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) throw platform::IoError::fromErrno("cannot create " + path.string());
  try {
    writeWholeFile(fd.get(), javaArgumentFile(elements), path);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
}

// The command-line element that names an argument file. Appended rather than formed
// with operator+, over which g++ 12 warns falsely (-Wrestrict).
std::string argumentFileElement(const fs::path& file) {
  std::string element = "@";
  element += file.string();
  return element;
}

constexpr std::string_view kDaemonSecretArgsPrefix = "proxy-credentials-";
constexpr std::string_view kDaemonSecretArgsSuffix = ".args";

// Removes the daemon argument files left by earlier starts (a launcher killed before it
// removed its own).
void removeStaleDaemonSecretArgs(const fs::path& daemonFolder) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(daemonFolder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kDaemonSecretArgsPrefix) && name.ends_with(kDaemonSecretArgsSuffix)) {
      fs::remove(entry.path(), ignored);
    }
  }
}

}  // namespace

std::string_view outputModeArgument(constants::OutFolderMode mode) {
  return mode == constants::OutFolderMode::BSP ? "bsp" : "regular";
}

std::string runIdOf(std::uint64_t high, std::uint64_t low) {
  const std::uint64_t both = high ^ low;
  const auto id = static_cast<std::uint32_t>((both >> 32) ^ (both & 0xffffffffu));
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(id));
  return text;
}

std::string randomRunId() {
  std::string hex;
  for (char c : platform::randomUuid()) {
    if (c != '-') hex += c;
  }
  return runIdOf(std::stoull(hex.substr(0, 16), nullptr, 16),
                 std::stoull(hex.substr(16, 16), nullptr, 16));
}

std::vector<std::string> childEnvironment(const LauncherContext& ctx) {
  std::vector<std::pair<std::string, std::string>> env = ctx.env.all();
  setVariable(env, "KELV_WORKSPACE_ROOT", canonicalWorkDir(ctx.workDir));
  setVariable(env, "KELV_ENABLE_STATIC_CHECKS", "true");
  if (!ctx.env.get("KELV_EXECUTABLE_PATH")) {
    setVariable(env, "KELV_EXECUTABLE_PATH", getExecutablePath());
  }
  const std::string combined =
      ctx.env.get("JDK_JAVA_OPTIONS").value_or("") + " " + ctx.env.get("JAVA_OPTS").value_or("");
  const std::string_view options = platform::trim(combined);
  if (!options.empty()) setVariable(env, "JDK_JAVA_OPTIONS", std::string(options));

  // Each entry made in one allocation of its final size.
  std::vector<std::string> entries;
  entries.reserve(env.size());
  for (const auto& [name, value] : env) {
    std::string& entry = entries.emplace_back();
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name).append(1, '=').append(value);
  }
  return entries;
}

fs::path createSandbox(const fs::path& runFolder) {
  const fs::path sandbox = runFolder / "sandbox";
  fs::create_directories(runFolder);
  if (::mkdir(sandbox.c_str(), 0777) != 0 && errno != EEXIST) {
    throw platform::IoError::fromErrno("cannot create " + sandbox.string());
  }
  struct stat st;
  if (::lstat(sandbox.c_str(), &st) != 0) {
    throw platform::IoError::fromErrno("cannot create " + sandbox.string());
  }
  if (S_ISLNK(st.st_mode)) {
    throw platform::IoError(
        "Refusing to use the sandbox folder " + sandbox.string() + ": it is a symbolic link",
        ELOOP);
  }
  if (!S_ISDIR(st.st_mode)) {
    throw platform::IoError(
        "Refusing to use the sandbox folder " + sandbox.string() + ": it is not a folder", ENOTDIR);
  }
  return sandbox;
}

std::shared_ptr<platform::Process> configureRunKelvProcess(platform::ProcessSpec request,
                                                           const fs::path& runFolder,
                                                           const LauncherContext& ctx) {
  const fs::path sandbox = createSandbox(runFolder);
  request.env = childEnvironment(ctx);
  request.workingDir = sandbox.string();
  return platform::Process::start(request);
}

std::shared_ptr<platform::Process> launchKelvDaemon(const JavaLaunchContext& ctx,
                                                    const fs::path& daemonFolder,
                                                    constants::OutFolderMode mode,
                                                    const std::vector<std::string>& classPath,
                                                    fs::path* secretArgsFile) {
  if (secretArgsFile) secretArgsFile->clear();
  platform::ProcessSpec request;
  std::vector<std::string> secrets;
  request.argv = kelvLaunchJvmCommand(ctx, mode, classPath, secrets);
  const fs::path folder = fs::canonical(daemonFolder);
  const platform::UniqueFd out =
      client::openDaemonFile((daemonFolder / "stdout").string(), client::DaemonFileUse::kOutput);
  const platform::UniqueFd err =
      client::openDaemonFile((daemonFolder / "stderr").string(), client::DaemonFileUse::kOutput);
  request.stdoutFd = out.get();
  request.stderrFd = err.get();
  request.stdinMode = platform::StandardInput::kPipe;
  // The daemon outlives the launcher: Ctrl-C in the terminal, or a hang-up, signals the
  // launcher's process group and must not reach it.
  request.newSession = true;

  removeStaleDaemonSecretArgs(daemonFolder);
  fs::path secretFile;
  if (!secrets.empty()) {
    // A fresh name: a launcher removing its own file after its run never takes the file
    // of a start under way.
    secretFile = folder / (std::string(kDaemonSecretArgsPrefix) + randomRunId() +
                           std::string(kDaemonSecretArgsSuffix));
    writeSecretArgs(secretFile, secrets);
    request.argv.push_back(argumentFileElement(secretFile));
  }
  request.argv.push_back("kelv.daemon.KelvDaemonMain");
  request.argv.push_back(folder.string());
  request.argv.emplace_back(outputModeArgument(mode));
  try {
    auto process = configureRunKelvProcess(std::move(request), daemonFolder, ctx.config);
    if (secretArgsFile) *secretArgsFile = secretFile;
    return process;
  } catch (...) {
    if (!secretFile.empty()) ::unlink(secretFile.c_str());
    throw;
  }
}

std::string javaArgumentFile(const std::vector<std::string>& elements) {
  std::string text;
  for (const std::string& element : elements) {
    text += '"';
    for (char c : element) {
      switch (c) {
        case '\\':
          text += "\\\\";
          break;
        case '"':
          text += "\\\"";
          break;
        case '\n':
          text += "\\n";
          break;
        case '\r':
          text += "\\r";
          break;
        case '\t':
          text += "\\t";
          break;
        case '\f':
          text += "\\f";
          break;
        default:
          text += c;
      }
    }
    text += "\"\n";
  }
  return text;
}

namespace {

// Removes a run folder holding no more than the launcher put there, its "terminfo" file and
// an empty "sandbox", in a few calls rather than a walk; true when it is gone. The folder is
// opened without following a link, and its two entries are removed relative to it, never
// through a link (a link named "sandbox" is no folder to remove): anything else that stands
// there, or anything added to it, is left for the walk.
bool removeUsualRunFolder(const fs::path& folder) {
  // A trailing slash would have the last component resolved as a folder, through a link.
  std::string path = folder.native();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const platform::UniqueFd opened(
      ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened) return false;
  (void)::unlinkat(opened.get(), "terminfo", 0);
  (void)::unlinkat(opened.get(), "sandbox", AT_REMOVEDIR);
  // Removes only an empty folder, never what a link names.
  return ::rmdir(path.c_str()) == 0;
}

}  // namespace

void removeRunFolder(const fs::path& folder) {
  if (removeUsualRunFolder(folder)) return;
  const platform::TreeRemovalResult result = platform::removeTree(folder);
  // What cannot be removed stays without a word; a folder that cannot be listed is raised.
  if (result.firstUnlisted) {
    throw fs::filesystem_error(
        "cannot list the run folder", result.firstUnlisted->path,
        std::error_code(result.firstUnlisted->error, std::generic_category()));
  }
}

int launchKelvNoDaemon(const JavaLaunchContext& ctx, TermInfo& termInfo,
                       const std::vector<std::string>& args, constants::OutFolderMode mode,
                       const std::vector<std::string>& classPath, std::string_view mainClass) {
  const fs::path runFolder = ctx.config.workDir / ctx.config.outFiles.outFor(mode) /
                             ctx.config.outFiles.kelvNoDaemon() / randomRunId();
  termInfo.prepareKelvRunFolder(runFolder);
  const fs::path absoluteRunFolder = fs::absolute(runFolder);

  platform::ProcessSpec request;
  std::vector<std::string> secret;
  request.argv = kelvLaunchJvmCommand(ctx, mode, classPath, secret);
  for (const auto& [name, value] : client::ClientUtil::getUserSetProperties(ctx.props)) {
    (isSecretProperty(name) ? secret : request.argv).push_back("-D" + name + "=" + value);
  }
  const fs::path secretFile = absoluteRunFolder / kSecretArgsFile;
  if (!secret.empty()) request.argv.push_back(argumentFileElement(secretFile));
  request.argv.emplace_back(mainClass);
  request.argv.push_back(absoluteRunFolder.string());
  request.argv.emplace_back(outputModeArgument(mode));
  for (std::string& option : loadKelvConfig(ctx.config, mode, kKelvOpts)) {
    request.argv.push_back(std::move(option));
  }
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.stdinMode = platform::StandardInput::kInherit;

  // From here on an interrupt, a termination request or a hang-up is passed on to the
  // child, and the launcher still waits for it and cleans up: the child of a no-daemon
  // run never outlives the launcher, nor do its credentials.
  platform::CaughtSignals signals({SIGINT, SIGTERM, SIGHUP});
  int exitCode = 0;
  try {
    if (!secret.empty()) writeSecretArgs(secretFile, secret);
    exitCode = configureRunKelvProcess(std::move(request), runFolder, ctx.config)->waitFor(signals);
  } catch (...) {
    try {
      removeRunFolder(runFolder);
    } catch (...) {
      // The start's or the wait's error is the one reported.
    }
    throw;
  }
  removeRunFolder(runFolder);
  return exitCode;
}

}  // namespace kelv::launcher::KelvProcessLauncher
