/*
 * Computes an application's per-user directories by one of three rules: macOS, Windows, or XDG for
 * the remaining families. The entry points taking names first derive a project path suited to the
 * family, then pass it to the path-based one, which switches on the family again and fills an
 * immutable record. What the rules read comes from a host value, except the Windows base folders,
 * which come from the lookup made by the caller's factory. Overloads without a host take a
 * snapshot of the process's own at each call.
 */
#include "darezeva/paths/shaded/dirs/project_directories.h"

#include <stdexcept>
#include <vector>

#include "darezeva/paths/shaded/dirs/impl/linux.h"
#include "darezeva/paths/shaded/dirs/impl/mac_os.h"
#include "darezeva/paths/shaded/dirs/impl/util.h"
#include "platform/environment.h"
#include "platform/hashing.h"
#include "platform/system_properties.h"

namespace darezeva::paths::shaded::dirs {
namespace {

namespace m3 = platform::murmur3;

// The answer for known folder `index`, which must be a non-empty path.
std::string knownFolder(const std::vector<std::optional<std::string>>& answers, std::size_t index,
                        std::string_view name, std::string_view guid) {
  // A short answer list, an absent answer and an empty one all count as not found. An empty base
  // would otherwise turn into a path such as "\Foo\config".
  if (index < answers.size() && answers[index] && !answers[index]->empty()) return *answers[index];
  throw std::runtime_error("Cannot find the Windows known folder " + std::string(name) + " (" +
                           std::string(guid) + ")");
}

ProjectDirectories xdg(const std::string& osName, std::string_view p, const DirsHost& host) {
  const platform::Environment& env = *host.env;
  const std::string cache = impl::Util::defaultIfNullOrEmptyExtended(env.get("XDG_CACHE_HOME"), p,
                                                                     host.home + "/.cache/", p);
  const std::string config = impl::Util::defaultIfNullOrEmptyExtended(env.get("XDG_CONFIG_HOME"), p,
                                                                      host.home + "/.config/", p);
  const std::string data = impl::Util::defaultIfNullOrEmptyExtended(
      env.get("XDG_DATA_HOME"), p, host.home + "/.local/share/", p);
  // The constructor takes several texts in a row, so their order matters: here data also serves as
  // local data, and config also as preferences.
  return ProjectDirectories(osName, std::string(p), cache, config, data, data, config,
                            impl::Linux::runtimeDir(p, env));
}

ProjectDirectories macOs(const std::string& osName, std::string_view p, const DirsHost& host) {
  const std::string project(p);
  const std::string support = host.home + "/Library/Application Support/" + project;
  // Configuration, data and local data share one folder; only caches and preferences are apart,
  // and there is no runtime directory.
  return ProjectDirectories(osName, project, host.home + "/Library/Caches/" + project, support,
                            support, support, host.home + "/Library/Preferences/" + project,
                            std::nullopt);
}

ProjectDirectories windows(const std::string& osName, std::string_view p,
                           const impl::WindowsFactory& factory) {
  // Both folders are asked for in one call, so a PowerShell lookup needs only one script run. The
  // order here fixes the indexes used below: 0 is roaming, 1 is local.
  const std::vector<std::optional<std::string>> answers =
      factory()->winDirs({std::string(kRoamingAppDataGuid), std::string(kLocalAppDataGuid)});
  const std::string project(p);
  const std::string roaming =
      knownFolder(answers, 0, "RoamingAppData", kRoamingAppDataGuid) + "\\" + project;
  const std::string local =
      knownFolder(answers, 1, "LocalAppData", kLocalAppDataGuid) + "\\" + project;
  const std::string config = roaming + "\\config";
  // Cache and local data go under the local folder, configuration and data under the roaming one.
  // With project "Foo" and a roaming folder "C:\R", the configuration is "C:\R\Foo\config", which
  // is also the preference directory.
  return ProjectDirectories(osName, project, local + "\\cache", config, roaming + "\\data",
                            local + "\\data", config, std::nullopt);
}

}  // namespace

DirsHost DirsHost::process() {
  return DirsHost{Constants::current(), platform::SystemProperties::global().getOr("user.home", ""),
                  &platform::Environment::live()};
}

ProjectDirectories::ProjectDirectories(std::string osName, std::string projectPath,
                                       std::string cacheDir, std::string configDir,
                                       std::string dataDir, std::string dataLocalDir,
                                       std::string preferenceDir,
                                       std::optional<std::string> runtimeDir)
    : osName_(std::move(osName)),
      projectPath_(std::move(projectPath)),
      cacheDir_(std::move(cacheDir)),
      configDir_(std::move(configDir)),
      dataDir_(std::move(dataDir)),
      dataLocalDir_(std::move(dataLocalDir)),
      preferenceDir_(std::move(preferenceDir)),
      runtimeDir_(std::move(runtimeDir)) {}

ProjectDirectories ProjectDirectories::from(std::string_view qualifier,
                                            std::string_view organization,
                                            std::string_view application,
                                            const impl::WindowsFactory& windows) {
  return from(qualifier, organization, application, windows, DirsHost::process());
}

ProjectDirectories ProjectDirectories::from(std::string_view qualifier,
                                            std::string_view organization,
                                            std::string_view application,
                                            const impl::WindowsFactory& windows,
                                            const DirsHost& host) {
  // Checked before the family is looked at, so the rule is the same on every system; one non-empty
  // name of the two is enough.
  if (organization.empty() && application.empty()) {
    throw UnsupportedOperationException(
        "organization and application arguments cannot both be null/empty");
  }
  std::string path;
  switch (host.os.family()) {
    case Family::kMacOs:
      path = impl::MacOs::applicationPath(qualifier, organization, application);
      break;
    case Family::kWindows:
      path = impl::Windows::applicationPath(qualifier, organization, application);
      break;
    default:
      // The qualifier and the organization play no part in this path, so two applications with the
      // same cleaned name share their directories.
      path = impl::Util::trimLowercaseReplaceWhitespace(application, "", true);
      break;
  }
  return fromPath(path, windows, host);
}

ProjectDirectories ProjectDirectories::fromPath(std::string_view projectPath,
                                                const impl::WindowsFactory& windows) {
  return fromPath(projectPath, windows, DirsHost::process());
}

ProjectDirectories ProjectDirectories::fromPath(std::string_view projectPath,
                                                const impl::WindowsFactory& windows,
                                                const DirsHost& host) {
  switch (host.os.family()) {
    case Family::kMacOs:
      return macOs(host.os.name(), projectPath, host);
    case Family::kWindows:
      // The qualification is needed because the parameter "windows" hides the function of that
      // name.
      return dirs::windows(host.os.name(), projectPath, windows);
    default:
      return xdg(host.os.name(), projectPath, host);
  }
}

std::int32_t ProjectDirectories::hashCode() const noexcept {
  // The system's name is left out, as it is in the equality below; adding it to only one of them
  // would let equal records have different hashes.
  return platform::RecordHash("ProjectDirectories")
      .addText(projectPath_)
      .addText(cacheDir_)
      .addText(configDir_)
      .addText(dataDir_)
      .addText(dataLocalDir_)
      .addText(preferenceDir_)
      .add(runtimeDir_ ? m3::someHash(platform::textHash(*runtimeDir_)) : platform::noneHash())
      .result();
}

std::string ProjectDirectories::toString() const {
  std::string out = "ProjectDirectories (" + osName_ + "):\n";
  const auto line = [&out](std::string_view name, std::string_view value) {
    out += "  ";
    out += name;
    // The longest name, "preferenceDir", has exactly 13 characters and gets no padding, while
    // "dataDir" gets 6 spaces. A longer name would wrap the unsigned subtraction to a huge count,
    // so widen the column before adding one.
    out.append(13 - name.size(), ' ');
    out += " = '";
    out += value;
    out += "'\n";
  };
  line("projectPath", projectPath_);
  line("cacheDir", cacheDir_);
  line("configDir", configDir_);
  line("dataDir", dataDir_);
  line("dataLocalDir", dataLocalDir_);
  line("preferenceDir", preferenceDir_);
  line("runtimeDir", runtimeDir_ ? std::string_view(*runtimeDir_) : "null");
  return out;
}

bool operator==(const ProjectDirectories& a, const ProjectDirectories& b) noexcept {
  // Records made for different systems are equal when all their paths agree. A field added to the
  // class has to be added here and to the hash as well.
  return a.projectPath_ == b.projectPath_ && a.cacheDir_ == b.cacheDir_ &&
         a.configDir_ == b.configDir_ && a.dataDir_ == b.dataDir_ &&
         a.dataLocalDir_ == b.dataLocalDir_ && a.preferenceDir_ == b.preferenceDir_ &&
         a.runtimeDir_ == b.runtimeDir_;
}

std::ostream& operator<<(std::ostream& out, const ProjectDirectories& dirs) {
  return out << dirs.toString();
}

}  // namespace darezeva::paths::shaded::dirs
