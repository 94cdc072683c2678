/*
 * Works out the default repositories and mirrors from environment values, property values and
 * files on disk. For repositories the sources are tried in turn: an empty optional from one step
 * sends control to the next, down to a built-in pair. For mirrors the lists of the sources are
 * appended one after another. Repository text from a variable or property that fails to parse
 * becomes a warning, whereas a malformed entry in a configuration database is thrown as
 * ConfigurationError and ends the computation.
 */
#include "darezeva/darezeva_env.h"

#include <iostream>

#include "darezeva/cache/cache_env.h"
#include "darezeva/local_repositories.h"
#include "darezeva/parse/repository_parser.h"
#include "darezeva/paths/darezeva_paths.h"
#include "darezeva/paths/mirror.h"
#include "darezeva/repositories.h"
#include "platform/text.h"
#include "scala/cli/config/keys.h"

namespace darezeva {
namespace {

namespace fs = std::filesystem;
using scala::cli::config::ConfigDb;

// The white space of a "\s" regular expression.
bool isRegexSpace(char c) {
  // Spelled out instead of calling std::isspace, whose answer depends on the locale and which is
  // undefined for negative char values.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The separator is chosen once for the whole text, so a single blank anywhere turns "|" into an
// ordinary character: "a|b" gives "a" and "b", but "a|b c" gives "a|b" and "c".
std::vector<std::string> pieces(std::string_view text) {
  const bool byBlanks = std::any_of(text.begin(), text.end(), isRegexSpace);
  std::vector<std::string> out;
  std::size_t start = 0;
  // Runs one step past the last character so that the end of the text closes the final piece; the
  // size test comes first in `cut`, which keeps text[i] in range.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool cut = i == text.size() || (byBlanks ? isRegexSpace(text[i]) : text[i] == '|');
    if (!cut) continue;
    // Adjacent separators leave i equal to start and add nothing: in "a||b" the second bar is met
    // with i = 2 and start = 2.
    if (i > start) out.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

// An unset value, a blank one and one that does not parse all come back as nullopt, so the caller
// moves on to its next source in each case; only the last writes a warning.
std::optional<DarezevaEnv::Repositories> fromSetting(const std::optional<std::string>& value,
                                                     const std::string& description,
                                                     std::ostream& warnings) {
  if (!value) return std::nullopt;
  const std::string_view text = platform::trim(*value);
  if (text.empty()) return std::nullopt;
  return DarezevaEnv::repositoriesFromText(text, description, warnings);
}

// The empty path is taken as the current directory here because implementations of fs::absolute
// differ on it. Neither branch needs the file to exist.
std::string absoluteText(const fs::path& path) {
  if (path.empty()) return fs::current_path().string();
  return fs::absolute(path).string();
}

}  // namespace

// The entry is built on the first call, under the language's thread-safe initialization of local
// statics, and the returned reference stays valid until static objects are destroyed at exit. The
// two functions below work the same way.
const util::EnvEntry& DarezevaEnv::repositories() {
  static const util::EnvEntry kEntry("DAREZEVA_REPOSITORIES", "darezeva.repositories");
  return kEntry;
}

const util::EnvEntry& DarezevaEnv::mirrors() {
  static const util::EnvEntry kEntry("DAREZEVA_MIRRORS", "darezeva.mirrors");
  return kEntry;
}

const util::EnvEntry& DarezevaEnv::mirrorsExtra() {
  static const util::EnvEntry kEntry("DAREZEVA_EXTRA_MIRRORS", "darezeva.mirrors.extra");
  return kEntry;
}

const util::EnvEntry& DarezevaEnv::scalaCliConfig() { return cache::CacheEnv::scalaCliConfig(); }

const util::EnvEntry& DarezevaEnv::configDir() { return cache::CacheEnv::configDir(); }

std::optional<DarezevaEnv::Repositories> DarezevaEnv::repositoriesFromText(
    std::string_view text, std::string_view description, std::ostream& warnings) {
  const auto parsed = parse::RepositoryParser::repositories0(pieces(text));
  if (parsed.isSuccess()) return *parsed.either();
  // The report is assembled in full before it is written, since separate insertions could be
  // interleaved with output from other threads. One bad piece discards the whole list, including
  // the pieces that did parse.
  std::string report =
      "Ignoring " + std::string(description) + ", error parsing repositories from it:\n";
  for (const std::string& message : parsed.either().error().toVector()) {
    report += "  " + message + "\n";
  }
  report += "\n";
  warnings << report << std::flush;
  return std::nullopt;
}

DarezevaEnv::Repositories DarezevaEnv::defaultRepositories(
    const util::EnvValues& repositoriesValues, const util::EnvValues& scalaCliConfigValues,
    std::ostream& warnings) {
  if (auto fromEnv = fromSetting(repositoriesValues.env(),
                                 "environment variable " + repositories().envName(), warnings)) {
    return std::move(*fromEnv);
  }
  if (auto fromProp = fromSetting(repositoriesValues.prop(),
                                  "Java property " + repositories().propName(), warnings)) {
    return std::move(*fromProp);
  }
  // A file without the key yields nullopt and the loop goes on, but a malformed one throws out of
  // the loop, so neither the later files nor the built-in pair below are reached.
  for (const fs::path& file : cache::CacheEnv::defaultConfFiles(scalaCliConfigValues)) {
    if (auto fromFile = confFileRepositories(file)) return std::move(*fromFile);
  }
  return {LocalRepositories::ivy2Local(), darezeva::Repositories::central()};
}

DarezevaEnv::Repositories DarezevaEnv::defaultRepositories(
    const util::EnvValues& repositoriesValues, const util::EnvValues& scalaCliConfigValues) {
  return defaultRepositories(repositoriesValues, scalaCliConfigValues, std::cerr);
}

DarezevaEnv::Mirrors DarezevaEnv::defaultMirrors(const util::EnvValues& mirrorsValues,
                                                 const util::EnvValues& mirrorsExtraValues,
                                                 const util::EnvValues& scalaCliConfigValues,
                                                 const util::EnvValues& configDirValues) {
  // Order and duplicates are kept: mirror files giving A and B and a database giving A produce A,
  // B, A.
  Mirrors out;
  for (const params::MirrorConfFile& file :
       defaultMirrorConfFiles(mirrorsValues, mirrorsExtraValues, configDirValues)) {
    Mirrors some = file.mirrors();
    out.insert(out.end(), some.begin(), some.end());
  }
  for (const fs::path& file : cache::CacheEnv::defaultConfFiles(scalaCliConfigValues)) {
    Mirrors some = confFileMirrors(file);
    out.insert(out.end(), some.begin(), some.end());
  }
  return out;
}

std::vector<params::MirrorConfFile> DarezevaEnv::defaultMirrorConfFiles(
    const util::EnvValues& mirrorsValues, const util::EnvValues& mirrorsExtraValues,
    const util::EnvValues& configDirValues) {
  const std::vector<fs::path> directories = paths::DarezevaPaths::process().configDirectories(
      configDirValues.env(), configDirValues.prop());
  std::vector<fs::path> files =
      paths::Mirror::defaultConfigFiles(mirrorsValues.env(), mirrorsValues.prop(), directories);
  // Appended last, so in defaultMirrors the mirrors of the extra file come after those of the main
  // files.
  if (auto extra =
          paths::Mirror::extraConfigFile(mirrorsExtraValues.env(), mirrorsExtraValues.prop())) {
    files.push_back(std::move(*extra));
  }
  std::vector<params::MirrorConfFile> out;
  out.reserve(files.size());
  // Paths are made absolute now, so a later change of the working directory does not alter which
  // file an entry names.
  for (const fs::path& file : files) out.emplace_back(absoluteText(file), /*optional=*/true);
  return out;
}

std::optional<DarezevaEnv::Repositories> DarezevaEnv::confFileRepositories(const fs::path& file) {
  // readKey returns its result by value, so the temporary database may be destroyed at the end of
  // this statement.
  const auto texts =
      readKey(openConfigDb(file), scala::cli::config::Keys::table().repositoriesDefault);
  if (!texts) return std::nullopt;
  auto parsed = parse::RepositoryParser::repositories0(*texts);
  if (!parsed.isSuccess()) {
    std::string message = "Malformed repositories:\n";
    const std::vector<std::string>& errors = parsed.either().error().toVector();
    // The line break goes before each message but the first, so two errors "x" and "y" give
    // "Malformed repositories:\nx\ny" with no trailing break.
    for (std::size_t i = 0; i < errors.size(); ++i) message += (i ? "\n" : "") + errors[i];
    throw ConfigurationError(message);
  }
  return *parsed.either();
}

DarezevaEnv::Mirrors DarezevaEnv::confFileMirrors(const fs::path& file) {
  const auto texts =
      readKey(openConfigDb(file), scala::cli::config::Keys::table().repositoriesMirrors);
  Mirrors out;
  if (!texts) return out;
  for (const std::string& text : *texts) {
    auto mirror = params::Mirror::parse(text);
    // Stops at the first bad element and drops the mirrors parsed so far, unlike
    // confFileRepositories, which reports the messages of the parser together.
    if (!mirror) throw ConfigurationError("Malformed mirror: " + mirror.error());
    out.push_back(std::move(*mirror));
  }
  return out;
}

}  // namespace darezeva
