// The launcher's command-line options: the record of the 34 options and the task arguments,
// the parse operation and the texts of the option set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelv/api/daemon/result.h"
#include "kelv/internal/cli_values.h"
#include "platform/record.h"

namespace kelv::internal {

class CliDefinition;

class KelvCliConfig {
 public:
  // The 35 values in field order (the order of construction, equality, hash and printing).
  struct Fields {
    Flag noDaemon;
    Flag showVersion;
    Flag ringBell;
    std::optional<bool> ticker;
    Flag debugLog;
    Flag keepGoing;
    TextMap extraSystemProperties;
    std::optional<std::string> threadCountRaw;
    std::vector<std::string> imports;
    Flag interactive;
    Flag help;
    Flag helpAdvanced;
    Flag watch;
    bool watchViaFsNotify = true;
    Leftover leftoverArgs;
    std::optional<bool> color;
    std::optional<std::int32_t> metaLevel;
    Flag allowPositional;
    Flag bsp;
    Flag bspInstall;
    bool bspWatch = true;
    Flag noBuildLock;
    Flag noWaitForBuildLock;
    Flag offline;
    Flag noFilesystemChecker;
    Flag tabComplete;
    std::filesystem::path home;
    Flag repl;
    Flag noServer;
    Flag silent;
    Flag disableCallgraph;
    Flag disablePrompt;
    std::optional<bool> enableTicker;
    Flag disableTicker;
    Flag jshell;

    bool operator==(const Fields&) const = default;
  };

  explicit KelvCliConfig(Fields fields) : f_(std::move(fields)) {}

  // Reads an argument list (the "-D name=value" arguments already taken out) into the record.
  // Bad input is reported only through the Failure's text (the parser's report followed by the
  // expected usage); nothing is printed. Thread-safe.
  static api::daemon::Result<KelvCliConfig> parse(std::span<const std::string> args);

  // The option definition, built once on first use (thread-safe) and kept for the process.
  static const CliDefinition& parser();
  // The definition that lists the advanced (hidden) options, built once on first use.
  static const CliDefinition& helpAdvancedParser();

  // Texts of the option set, each set once on first use.
  static const std::string& customName();  // "Kelv Build Tool, version " + the launcher version
  static const std::string& usageDoc();
  static const std::string& cheatSheet();
  static const std::string& advancedInfo();
  // Usage texts: the heading alone; the heading, cheat sheet and options; the heading, the
  // advanced notice and the advanced options.
  static const std::string& shortUsageText();
  static const std::string& longUsageText();
  static const std::string& helpAdvancedUsageText();

  // How many of interactive, jshell, repl, noDaemon, noServer and bsp are set (0 to 6).
  std::int32_t noDaemonEnabled() const noexcept;

  const Flag& noDaemon() const noexcept { return f_.noDaemon; }
  const Flag& showVersion() const noexcept { return f_.showVersion; }
  const Flag& ringBell() const noexcept { return f_.ringBell; }
  const std::optional<bool>& ticker() const noexcept { return f_.ticker; }
  const Flag& debugLog() const noexcept { return f_.debugLog; }
  const Flag& keepGoing() const noexcept { return f_.keepGoing; }
  const TextMap& extraSystemProperties() const noexcept { return f_.extraSystemProperties; }
  const std::optional<std::string>& threadCountRaw() const noexcept { return f_.threadCountRaw; }
  const std::vector<std::string>& imports() const noexcept { return f_.imports; }
  const Flag& interactive() const noexcept { return f_.interactive; }
  const Flag& help() const noexcept { return f_.help; }
  const Flag& helpAdvanced() const noexcept { return f_.helpAdvanced; }
  const Flag& watch() const noexcept { return f_.watch; }
  bool watchViaFsNotify() const noexcept { return f_.watchViaFsNotify; }
  const Leftover& leftoverArgs() const noexcept { return f_.leftoverArgs; }
  const std::optional<bool>& color() const noexcept { return f_.color; }
  const std::optional<std::int32_t>& metaLevel() const noexcept { return f_.metaLevel; }
  const Flag& allowPositional() const noexcept { return f_.allowPositional; }
  const Flag& bsp() const noexcept { return f_.bsp; }
  const Flag& bspInstall() const noexcept { return f_.bspInstall; }
  bool bspWatch() const noexcept { return f_.bspWatch; }
  const Flag& noBuildLock() const noexcept { return f_.noBuildLock; }
  const Flag& noWaitForBuildLock() const noexcept { return f_.noWaitForBuildLock; }
  const Flag& offline() const noexcept { return f_.offline; }
  const Flag& noFilesystemChecker() const noexcept { return f_.noFilesystemChecker; }
  const Flag& tabComplete() const noexcept { return f_.tabComplete; }
  const std::filesystem::path& home() const noexcept { return f_.home; }
  const Flag& repl() const noexcept { return f_.repl; }
  const Flag& noServer() const noexcept { return f_.noServer; }
  const Flag& silent() const noexcept { return f_.silent; }
  const Flag& disableCallgraph() const noexcept { return f_.disableCallgraph; }
  const Flag& disablePrompt() const noexcept { return f_.disablePrompt; }
  const std::optional<bool>& enableTicker() const noexcept { return f_.enableTicker; }
  const Flag& disableTicker() const noexcept { return f_.disableTicker; }
  const Flag& jshell() const noexcept { return f_.jshell; }
  const Fields& fields() const noexcept { return f_; }

  static constexpr int productArity() { return 35; }
  static constexpr std::string_view productPrefix() { return "KelvCliConfig"; }
  // Field n (0 to 34); any other n throws std::out_of_range with n in decimal.
  platform::ProductElement productElement(int n) const;

  bool operator==(const KelvCliConfig& o) const { return this == &o || f_ == o.f_; }
  std::int32_t hashCode() const;
  // "KelvCliConfig(" + the 35 printed fields separated by "," + ")".
  std::string toString() const;

 private:
  // Calls f with each field, in field order.
  template <class F>
  void forEachField(F&& f) const;

  Fields f_;
};

}  // namespace kelv::internal
