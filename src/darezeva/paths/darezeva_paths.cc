/*
 * Works out the cache folder, the configuration folders and the Scala CLI configuration file. Each
 * lookup follows the same order: a non-empty environment value, then a non-empty property, then a
 * location derived from the platform's project directories. Those directories come from a Windows
 * lookup chosen by settings and the Java version. The system is reached through the functions and
 * pointers of `host_`, which PathsHost::process() fills for the running process.
 */
#include "darezeva/paths/darezeva_paths.h"

#include <system_error>

#include "darezeva/paths/os_paths.h"
#include "darezeva/paths/shaded/dirs/impl/windows_power_shell.h"
#include "darezeva/paths/util.h"
#include "platform/environment.h"
#include "platform/system_properties.h"
#include "platform/unicode.h"

namespace darezeva::paths {
namespace {

using shaded::dirs::ProjectDirectories;
using shaded::dirs::jni::WindowsJni;
using shaded::dirs::jni::WindowsLookup;

// The value that decides, the environment's first; an empty one counts as unset.
OptionalText chosen(const OptionalText& env, const OptionalText& prop) {
  // With an environment value of "" and a property of "/a", the result is "/a".
  if (env && !env->empty()) return env;
  if (prop && !prop->empty()) return prop;
  return std::nullopt;
}

}  // namespace

PathsHost PathsHost::process() {
  PathsHost host;
  host.dirs = [] { return shaded::dirs::DirsHost::process(); };
  host.props = &platform::SystemProperties::global();
  // The error-code overload does not throw: when the current folder can't be read, the working
  // directory is an empty string.
  host.workingDir = [] {
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
  };
  host.useJni = [] { return Util::useJni(); };
  host.powerShell = shaded::dirs::impl::WindowsDefault::factory();
  host.nativeBridge = WindowsJni::factory();
  host.createDirectories = [](const std::string& folder) { Util::createDirectories(folder); };
  return host;
}

// The local static is initialised once even when several threads make the first call together, so
// all callers share one object.
DarezevaPaths& DarezevaPaths::process() {
  // Never destroyed: locations may be asked for while the process exits.
  static auto* const paths = new DarezevaPaths(PathsHost::process());
  return *paths;
}

shaded::dirs::Family DarezevaPaths::family() const { return host_.dirs().os.family(); }

std::string DarezevaPaths::absoluteNormal(std::string_view path) const {
  return OsPaths::absoluteNormal(family(), path, host_.workingDir());
}

std::string DarezevaPaths::computeCacheDirectoryFrom(const OptionalText& env,
                                                     const OptionalText& prop,
                                                     std::string_view subDir) const {
  // A given value is returned exactly as written: "cache" stays "cache", and no folder is created
  // for it. Only the default below is created and made absolute.
  if (const OptionalText given = chosen(env, prop)) return *given;
  const std::string root = OsPaths::join(family(), darezevaDirectories().cacheDir(), subDir);
  host_.createDirectories(root);
  return absoluteNormal(root);
}

std::vector<std::filesystem::path> DarezevaPaths::configDirectories(
    const OptionalText& env, const OptionalText& prop) const {
  const std::vector<std::string> paths = configDirectoriesPaths(env, prop);
  return std::vector<std::filesystem::path>(paths.begin(), paths.end());
}

std::vector<std::string> DarezevaPaths::configDirectoriesPaths(const OptionalText& env,
                                                               const OptionalText& prop) const {
  // Without a deciding argument this falls back to the overload that reads DAREZEVA_CONFIG_DIR and
  // the property from the host. Passing two empty optionals therefore does not switch those
  // settings off.
  if (!chosen(env, prop)) return configDirectoriesPaths();
  return computeConfigDirectories(env, prop);
}

std::vector<std::string> DarezevaPaths::configDirectoriesPaths() const {
  return defaultConfigDirectories_.get([this] { return computeConfigDirectories(); });
}

std::vector<std::string> DarezevaPaths::computeConfigDirectories() const {
  const platform::Environment& env = *host_.dirs().env;
  return computeConfigDirectories(env.get("DAREZEVA_CONFIG_DIR"),
                                  host_.props->get("darezeva.config-dir"));
}

std::vector<std::string> DarezevaPaths::computeConfigDirectories(const OptionalText& env,
                                                                 const OptionalText& prop) const {
  // Unlike the cache folder and the Scala CLI file, a given value is made absolute here, and it
  // replaces both default folders.
  if (const OptionalText given = chosen(env, prop)) return {absoluteNormal(*given)};
  const ProjectDirectories& dirs = darezevaDirectories();
  std::vector<std::string> out = {absoluteNormal(dirs.configDir())};
  // The configuration folder comes first. The preference folder follows only if its text differs,
  // compared before normalisation, so platforms where both are the same get one entry.
  if (dirs.preferenceDir() != dirs.configDir()) out.push_back(absoluteNormal(dirs.preferenceDir()));
  return out;
}

const ProjectDirectories& DarezevaPaths::darezevaDirectories() const {
  return darezeva_.get([this] { return directoriesInstance("Darezeva"); });
}

const ProjectDirectories& DarezevaPaths::scalaCliDirectories() const {
  return scalaCli_.get([this] { return directoriesInstance("ScalaCli"); });
}

ProjectDirectories DarezevaPaths::directoriesInstance(std::string_view application) const {
  const std::optional<std::string> disableFfm = host_.props->get("darezeva.windows.disable-ffm");
  // Case is ignored, so "TRUE" disables it too; an absent property or another text such as "1"
  // does not.
  const bool disabled = disableFfm && platform::compareUtf16IgnoreCase(*disableFfm, "true") == 0;
  const WindowsLookup lookup =
      chooseWindowsLookup({.disableFfm = disabled,
                           .useJni = host_.useJni(),
                           .javaVersion = host_.props->get("java.version")});
  // Bound by reference to a factory held in `host_`. Any lookup other than the native bridge uses
  // PowerShell.
  const shaded::dirs::impl::WindowsFactory& factory =
      lookup == WindowsLookup::kNativeBridge ? host_.nativeBridge : host_.powerShell;
  return ProjectDirectories::from("", "", application, factory, host_.dirs());
}

std::string DarezevaPaths::scalaConfigFile() const {
  return defaultScalaConfigFile_.get([this] {
    return scalaConfigFile(host_.dirs().env->get("SCALA_CLI_CONFIG"),
                           host_.props->get("scala-cli.config"));
  });
}

std::string DarezevaPaths::scalaConfigFile(const OptionalText& env,
                                           const OptionalText& prop) const {
  // A given value is returned unchanged, relative or not. The default is only a joined name:
  // neither the file nor its "secrets" folder is created here.
  if (const OptionalText given = chosen(env, prop)) return *given;
  return OsPaths::join(family(), scalaCliDirectories().dataLocalDir(), "secrets/config.json");
}

// The order of the tests matters. With useJni false the answer is PowerShell even if disableFfm is
// true; with both true it is the native bridge, whatever the Java version. Only useJni true with
// disableFfm false leaves the choice to the version, which may be absent.
WindowsLookup DarezevaPaths::chooseWindowsLookup(const LookupInputs& inputs) {
  if (!inputs.useJni) return WindowsLookup::kPowerShell;
  if (inputs.disableFfm) return WindowsLookup::kNativeBridge;
  return WindowsJni::jdkAwareLookup(inputs.javaVersion);
}

}  // namespace darezeva::paths
