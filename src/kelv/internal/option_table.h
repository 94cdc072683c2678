// The launcher's option table: one definition per field of KelvCliConfig (names, short letter,
// documentation, hidden mark, value reader), and the value readers the parser is given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelv::internal {

enum class Reader {
  kFlag,
  kBoolean,
  kOptionalBoolean,
  kOptionalText,
  kOptionalInteger,
  kMap,
  kList,
  kLeftover,
  kPath,
};

struct OptionEntry {
  std::string_view field;
  std::string_view explicitName;  // empty: the field name in kebab case (and the field name)
  char shortName;                 // '\0': none
  bool hidden;
  Reader reader;
  std::string_view doc;
};

inline constexpr int kFieldCount = 35;

// One entry per field of KelvCliConfig, in field order.
inline constexpr std::array<OptionEntry, kFieldCount> kOptions = {{
    {"noDaemon", "", '\0', false, Reader::kFlag,
     "Run without a long-lived background daemon. Must be the first argument."},
    {"showVersion", "version", 'v', false, Reader::kFlag,
     "Show kelv version information and exit."},
    {"ringBell", "bell", 'b', false, Reader::kFlag,
     "Ring the bell once if the run completes successfully, twice if it fails."},
    {"ticker", "", '\0', false, Reader::kOptionalBoolean,
     "Enable or disable the ticker log, which provides information on running\n           tasks "
     "and where each log line came from"},
    {"debugLog", "debug", 'd', false, Reader::kFlag, "Show debug output on STDOUT"},
    {"keepGoing", "", 'k', false, Reader::kFlag, "Continue build, even after build failures."},
    {"extraSystemProperties", "define", 'D', false, Reader::kMap,
     "Define (or overwrite) a system property."},
    {"threadCountRaw", "jobs", 'j', false, Reader::kOptionalText,
     "The number of parallel threads. It can be an integer e.g. `5`\n           meaning 5 threads, "
     "an expression e.g. `0.5C` meaning\n           half as many threads as available cores, or "
     "`C-2`\n           meaning 2 threads less than the number of cores. `1` disables\n           "
     "parallelism and `0` (the default) uses 1 thread per core."},
    {"imports", "import", '\0', false, Reader::kList,
     "Additional ivy dependencies to load into kelv, e.g. plugins."},
    {"interactive", "", 'i', false, Reader::kFlag,
     "Run Kelv in interactive mode, suitable for opening REPLs and taking user input.\n          "
     "Identical to --no-daemon. Must be the first argument."},
    {"help", "", '\0', false, Reader::kFlag, "Print this help message and exit."},
    {"helpAdvanced", "", '\0', false, Reader::kFlag,
     "Print a internal or advanced command flags not intended for common usage"},
    {"watch", "", 'w', false, Reader::kFlag,
     "Watch and re-run the given tasks when when their inputs change."},
    {"watchViaFsNotify", "notify-watch", '\0', false, Reader::kBoolean,
     "Use filesystem based file watching instead of polling based one (defaults to true)."},
    {"leftoverArgs", "task", '\0', false, Reader::kLeftover,
     "The name or a query of the tasks(s) you want to build."},
    {"color", "", '\0', false, Reader::kOptionalBoolean,
     "Toggle colored output; by default enabled only if the console is interactive\n         or "
     "FORCE_COLOR environment variable is set, and NO_COLOR environment variable is not set"},
    {"metaLevel", "", '\0', false, Reader::kOptionalInteger,
     "Select a meta-level to run the given tasks. Level 0 is the main project in `build.kelv`,\n   "
     "        level 1 the first meta-build in `kelv-build/build.kelv`, etc."},
    {"allowPositional", "", '\0', false, Reader::kFlag,
     "Allows command args to be passed positionally without `--arg` by default"},
    {"bsp", "", '\0', true, Reader::kFlag,
     "Enable BSP server mode. Typically used by a BSP client when starting the Kelv BSP server."},
    {"bspInstall", "", '\0', true, Reader::kFlag,
     "Create kelv-bsp.json with Kelv details under .bsp/"},
    {"bspWatch", "", '\0', true, Reader::kBoolean,
     "Automatically reload the build when its sources change when running the BSP server (defaults "
     "to true)."},
    {"noBuildLock", "", '\0', true, Reader::kFlag,
     "Evaluate tasks / commands without acquiring an exclusive lock on the Kelv output directory"},
    {"noWaitForBuildLock", "", '\0', true, Reader::kFlag,
     "Do not wait for an exclusive lock on the Kelv output directory to evaluate tasks / "
     "commands."},
    {"offline", "", '\0', false, Reader::kFlag,
     "\n        Try to work offline.\n        This tells modules that support it to work offline "
     "and avoid any access to the internet.\n        This is on a best effort basis.\n        "
     "There are currently no guarantees that modules don't attempt to fetch remote sources.\n     "
     " "},
    {"noFilesystemChecker", "", '\0', false, Reader::kFlag,
     "\n        Globally disables the checks that prevent you from reading and writing to "
     "disallowed\n        files or folders during evaluation. Useful as an escape hatch in case "
     "you desperately\n        need to do something unusual and you are willing to take the risk\n "
     "     "},
    {"tabComplete", "", '\0', false, Reader::kFlag, "Runs Kelv in tab-completion mode"},
    {"home", "", 'h', true, Reader::kPath, "Unsupported, but kept for compatibility"},
    {"repl", "", '\0', false, Reader::kFlag,
     "Open a Scala REPL with the classpath of the meta-level 1 build module (kelv-build/).\n       "
     " Implies options `--meta-level 1` and `--no-server`."},
    {"noServer", "", '\0', true, Reader::kFlag, "Deprecated, use `--no-daemon` instead"},
    {"silent", "", 's', true, Reader::kFlag, "Unsupported, but kept for compatibility"},
    {"disableCallgraph", "disable-callgraph", '\0', true, Reader::kFlag,
     "Unsupported, but kept for compatibility"},
    {"disablePrompt", "", '\0', true, Reader::kFlag, "Unsupported, but kept for compatibility"},
    {"enableTicker", "", '\0', true, Reader::kOptionalBoolean,
     "Unsupported, but kept for compatibility"},
    {"disableTicker", "", '\0', true, Reader::kFlag, "Deprecated, use `--ticker false` instead"},
    {"jshell", "", '\0', false, Reader::kFlag,
     "Open a JShell REPL with the classpath of the meta-level 1 build module (kelv-build/).\n      "
     "         This is useful for interactively testing and debugging your build logic.\n          "
     "     Implies options `--meta-level 1` and `--no-server`."},
}};

// Field numbers, in field order.
enum Field : int {
  kNoDaemon,
  kShowVersion,
  kRingBell,
  kTicker,
  kDebugLog,
  kKeepGoing,
  kExtraSystemProperties,
  kThreadCountRaw,
  kImports,
  kInteractive,
  kHelp,
  kHelpAdvanced,
  kWatch,
  kWatchViaFsNotify,
  kLeftoverArgs,
  kColor,
  kMetaLevel,
  kAllowPositional,
  kBsp,
  kBspInstall,
  kBspWatch,
  kNoBuildLock,
  kNoWaitForBuildLock,
  kOffline,
  kNoFilesystemChecker,
  kTabComplete,
  kHome,
  kRepl,
  kNoServer,
  kSilent,
  kDisableCallgraph,
  kDisablePrompt,
  kEnableTicker,
  kDisableTicker,
  kJshell,
};

constexpr bool takesValue(Reader r) { return r != Reader::kFlag && r != Reader::kLeftover; }

// The long name of an option: the explicit one, else the field name in kebab case (each
// upper-case letter becomes "-" and the letter in lower case).
std::string longNameOf(const OptionEntry& entry);
std::string kebabCase(std::string_view field);
// Whether an option given as "--" + `name` is this one: `name` is its long name or, when it
// has no explicit name, its field name. Compares without making either name.
bool answersToLongName(const OptionEntry& entry, std::string_view name);
// The name of the option's value in usage texts ("" for flags and the leftover).
std::string_view typeNameOf(Reader r);

// The value reader of booleans: "true" or "false" in any letter case.
std::optional<bool> readBoolean(std::string_view text);
// The value reader of integers: a decimal 32-bit signed integer (an optional sign), nothing else.
std::optional<std::int32_t> readInteger(std::string_view text);

// The map reader's message for a value without "=".
inline constexpr std::string_view kKeyValueMessage = "parameter must be in k=v format";

}  // namespace kelv::internal
