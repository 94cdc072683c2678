// The settings of the repository configuration and the computations over them: which
// repositories and which mirrors the resolver uses when a caller names none.
//
// Sources, in order: the environment variable, then the system property, then the
// configuration database, then the built-in default; the first that gives a value
// wins and nothing is merged, except mirrors, where the database's mirrors follow those
// of the mirror files. A repository list in the variable or the property that does not
// parse is reported on the given stream and the next source is tried; a database that
// does not open or holds a bad value raises, and nothing falls back.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/core/repository.h"
#include "darezeva/params/mirror.h"
#include "darezeva/params/mirror_conf_file.h"
#include "darezeva/util/env_entry.h"
#include "scala/cli/config/config_db.h"

namespace darezeva {

// A configuration database that could not be used: it does not open or parse, a value
// has the wrong form ("Malformed repositories:\n" + the messages, "Malformed mirror: "
// + the message). The message is the cause's when there is one.
class ConfigurationError : public std::runtime_error {
 public:
  explicit ConfigurationError(const std::string& message,
                              std::shared_ptr<const std::exception> cause = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  // The database's or the key's error, or null.
  const std::shared_ptr<const std::exception>& cause() const noexcept { return cause_; }

 private:
  std::shared_ptr<const std::exception> cause_;
};

struct DarezevaEnv {
  using Repositories = std::vector<std::shared_ptr<const core::Repository>>;
  using Mirrors = std::vector<params::Mirror::Ptr>;

  // The repository list: "DAREZEVA_REPOSITORIES", "darezeva.repositories".
  [[nodiscard]] static const util::EnvEntry& repositories();
  // The main mirror file: "DAREZEVA_MIRRORS", "darezeva.mirrors".
  [[nodiscard]] static const util::EnvEntry& mirrors();
  // An extra mirror file: "DAREZEVA_EXTRA_MIRRORS", "darezeva.mirrors.extra".
  [[nodiscard]] static const util::EnvEntry& mirrorsExtra();
  // The configuration database file (the cache settings' own entry).
  [[nodiscard]] static const util::EnvEntry& scalaCliConfig();
  // The configuration directories (the cache settings' own entry).
  [[nodiscard]] static const util::EnvEntry& configDir();

  // The repositories of a repository list text (trimmed, not empty) from `description`:
  // split at every run of white space when it holds some, else at every "|", empty
  // pieces dropped, each piece a repository string. When any fails, one write to
  // `warnings` of "Ignoring " + description + ", error parsing repositories from it:\n",
  // "  " + message + "\n" for each failure and a final "\n", and nothing is given.
  [[nodiscard]] static std::optional<Repositories> repositoriesFromText(
      std::string_view text, std::string_view description, std::ostream& warnings);

  // The first list given by the variable, the property (each trimmed of characters up to
  // U+0020 and used when not empty), the configuration files (confFileRepositories, in
  // order; its errors propagate), else the local Ivy repository and Maven Central.
  [[nodiscard]] static Repositories defaultRepositories(const util::EnvValues& repositories,
                                                        const util::EnvValues& scalaCliConfig,
                                                        std::ostream& warnings);
  // The same, warnings on standard error.
  [[nodiscard]] static Repositories defaultRepositories(const util::EnvValues& repositories,
                                                        const util::EnvValues& scalaCliConfig);

  // The mirrors of every mirror file of defaultMirrorConfFiles, then those of every
  // configuration file (confFileMirrors), nothing removed or reordered. Raises what
  // reading a mirror file or a configuration file raises.
  [[nodiscard]] static Mirrors defaultMirrors(const util::EnvValues& mirrors,
                                              const util::EnvValues& mirrorsExtra,
                                              const util::EnvValues& scalaCliConfig,
                                              const util::EnvValues& configDir);
  // The main mirror files (paths::Mirror::defaultConfigFiles over the configuration
  // directories of `configDir`), then the extra one, each absolute and optional.
  [[nodiscard]] static std::vector<params::MirrorConfFile> defaultMirrorConfFiles(
      const util::EnvValues& mirrors, const util::EnvValues& mirrorsExtra,
      const util::EnvValues& configDir);

  // The repositories of the key `repositories.default` of the database at `file`
  // (absent without the key; a missing file is an empty database). Raises
  // ConfigurationError around the database's or the key's error, or "Malformed
  // repositories:\n" + the messages joined by "\n"; the read's platform::IoError.
  [[nodiscard]] static std::optional<Repositories> confFileRepositories(
      const std::filesystem::path& file);
  // The mirrors of the key `repositories.mirrors` (none without it). Raises as
  // confFileRepositories, or "Malformed mirror: " + the first bad element's message.
  [[nodiscard]] static Mirrors confFileMirrors(const std::filesystem::path& file);

  // The database at `file`, read now (missing: empty). Raises ConfigurationError around
  // its format error, and the read's platform::IoError.
  [[nodiscard]] static scala::cli::config::ConfigDb openConfigDb(const std::filesystem::path& file);
  // The value of `key` in `db`, absent without an entry. Raises ConfigurationError around
  // the key's error.
  template <class T>
  [[nodiscard]] static std::optional<T> readKey(const scala::cli::config::ConfigDb& db,
                                                const scala::cli::config::TypedKey<T>& key) {
    auto value = db.get(key);
    if (!value) throw formatError(std::move(value.error()));
    return std::move(*value);
  }

 private:
  static ConfigurationError formatError(scala::cli::config::ConfigDb::ConfigDbFormatError error);
};

}  // namespace darezeva
