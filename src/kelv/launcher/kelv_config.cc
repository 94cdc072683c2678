#include "kelv/launcher/kelv_config.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "kelv/client/client_util.h"
#include "kelv/constants/build_info.h"
#include "kelv/launcher/config_reader.h"
#include "kelv/launcher/value_cache.h"
#include "platform/environment.h"

namespace kelv::launcher {

namespace fs = std::filesystem;
using constants::Util;

LauncherContext LauncherContext::process() {
  return LauncherContext{".", constants::OutFiles::OutFiles(), platform::Environment::process()};
}

namespace KelvProcessLauncher {
namespace {

constexpr std::string_view kBuildFiles[] = {"build.kelv.yaml", "build.kelv"};

[[noreturn]] void exitOnUnparsableHeader(std::string_view fileName, const YamlParseError& e) {
  std::fprintf(stderr, "Failed de-serializing build header in %.*s: %s\n",
               static_cast<int>(fileName.size()), fileName.data(), e.what());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

// The values of `key` in the header of `buildFile`.
std::vector<std::string> valuesFromHeader(const fs::path& buildFile, std::string_view fileName,
                                          std::string_view key, const constants::EnvVars& vars) {
  HeaderValue::Ptr doc;
  try {
    doc = ConfigReader::readYaml(buildFile, fileName);
  } catch (const YamlParseError& e) {
    exitOnUnparsableHeader(fileName, e);
  }
  if (!doc || doc->kind() != HeaderValue::Kind::Mapping) return {};
  const HeaderValue* value = doc->find(key);
  if (value == nullptr) return {};
  const std::string where =
      "build header key \"" + std::string(key) + "\" in " + std::string(fileName);
  std::vector<std::string> out;
  std::size_t size = 0;
  // References to long variables multiply a header as aliases do: the values are
  // capped like the header.
  auto interpolated = [&](const std::string& text) {
    std::string result = Util::interpolateEnvVars(text, vars);
    size += result.size();
    if (size > kMaxHeaderSize) {
      throw std::length_error("The " + where + " is larger than " + std::to_string(kMaxHeaderSize) +
                              " bytes once interpolated");
    }
    return result;
  };
  switch (value->kind()) {
    case HeaderValue::Kind::Null:
      throw std::runtime_error("The " + where + " has no value (null)");
    case HeaderValue::Kind::Sequence: {
      const auto& items = value->items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i]->kind() != HeaderValue::Kind::String) {
          throw std::runtime_error("Item " + std::to_string(i + 1) + " of the " + where +
                                   " is not a string: " + items[i]->toString());
        }
        out.push_back(interpolated(items[i]->text()));
      }
      return out;
    }
    case HeaderValue::Kind::Mapping:
      out.push_back(interpolated(value->toString()));
      return out;
    default:
      out.push_back(interpolated(value->text()));
      return out;
  }
}

std::optional<std::string> firstValue(std::vector<std::string> values) {
  if (values.empty()) return std::nullopt;
  return std::move(values.front());
}

constants::EnvVars variablesWith(const LauncherContext& ctx, const std::string& pwd) {
  constants::EnvVars vars;
  for (auto& [name, value] : ctx.env.all()) vars.insert_or_assign(name, value);
  vars.insert_or_assign("PWD", pwd);
  vars.insert_or_assign("WORKSPACE", pwd);
  if (const auto& v = constants::BuildInfo::kelvVersion())
    vars.insert_or_assign("KELV_VERSION", *v);
  if (const auto& v = constants::BuildInfo::kelvBinPlatform()) {
    vars.insert_or_assign("KELV_BIN_PLATFORM", *v);
  }
  return vars;
}

// The canonical working folder, also leaving in `current` the process's working folder as
// the kernel names it when `workDir` is that folder (else `current` stays empty): what
// fs::absolute would look up again to make a path under `workDir` absolute.
std::string namedWorkDir(const fs::path& workDir, fs::path& current) {
  // For the process's own folder the kernel's name of it is that path already: one
  // system call instead of a lookup per path element.
  if (workDir == ".") {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (!ec && cwd.is_absolute()) {
      std::string name = cwd.string();
      current = std::move(cwd);
      return name;
    }
  }
  return fs::canonical(fs::absolute(workDir)).string();
}

}  // namespace

std::string canonicalWorkDir(const fs::path& workDir) {
  fs::path current;
  return namedWorkDir(workDir, current);
}

constants::EnvVars interpolationVariables(const LauncherContext& ctx) {
  return variablesWith(ctx, canonicalWorkDir(ctx.workDir));
}

std::vector<std::string> loadKelvConfig(const LauncherContext& ctx, constants::OutFolderMode mode,
                                        std::string_view key) {
  // The working folder is looked up first, as it always was, so a folder that cannot be
  // named fails here whatever the files; the copy of the environment is made only when a
  // value is read (a cached header's values need none).
  fs::path current;
  const std::string pwd = namedWorkDir(ctx.workDir, current);
  // The option file's absolute name as fs::absolute makes it, from the folder just looked up.
  const fs::path optsName = ctx.workDir / ("." + std::string(key));
  const fs::path optsFile = current.empty() ? fs::absolute(optsName) : current / optsName;
  std::error_code ec;
  if (fs::exists(optsFile, ec)) {
    return client::ClientUtil::readOptsFileLines(optsFile, variablesWith(ctx, pwd));
  }

  for (std::string_view name : kBuildFiles) {
    const fs::path buildFile = ctx.workDir / name;
    if (!fs::exists(buildFile, ec)) continue;
    // Read on every call, so an ill-formed header is reported even when cached.
    const std::string header = Util::readBuildHeader(buildFile, name);
    return cachedComputedValue0(
        valueCacheFolder(ctx.workDir, ctx.outFiles, mode), key, header,
        [&] { return valuesFromHeader(buildFile, name, key, variablesWith(ctx, pwd)); },
        [](const std::vector<std::string>&) { return true; });
  }
  return {};
}

std::vector<std::string> loadKelvConfig(constants::OutFolderMode mode, std::string_view key) {
  return loadKelvConfig(LauncherContext::process(), mode, key);
}

std::optional<std::string> kelvJvmVersion(const LauncherContext& ctx,
                                          constants::OutFolderMode mode) {
  return firstValue(loadKelvConfig(ctx, mode, kKelvJvmVersion));
}
std::optional<std::string> kelvJvmVersion(constants::OutFolderMode mode) {
  return kelvJvmVersion(LauncherContext::process(), mode);
}

std::optional<std::string> kelvJvmIndexVersion(const LauncherContext& ctx,
                                               constants::OutFolderMode mode) {
  return firstValue(loadKelvConfig(ctx, mode, kKelvJvmIndexVersion));
}
std::optional<std::string> kelvJvmIndexVersion(constants::OutFolderMode mode) {
  return kelvJvmIndexVersion(LauncherContext::process(), mode);
}

}  // namespace KelvProcessLauncher
}  // namespace kelv::launcher
