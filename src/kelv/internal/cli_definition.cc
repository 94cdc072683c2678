#include "kelv/internal/cli_definition.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "kelv/api/json_formatters.h"
#include "kelv/api/path_rules.h"
#include "kelv/internal/kelv_cli_config.h"
#include "platform/lazy.h"
#include "platform/system_properties.h"

namespace kelv::internal {
namespace {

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

struct OptionSpec {
  std::string_view field;
  std::string_view explicitName;  // empty: the field name in kebab case (and the field name)
  char shortName;                 // '\0': none
  bool hidden;
  Reader reader;
  std::string_view doc;
};

constexpr int kFieldCount = 35;

// One entry per field of KelvCliConfig, in field order.
constexpr std::array<OptionSpec, kFieldCount> kOptions = {{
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

std::string kebabCase(std::string_view field) {
  std::string out;
  for (const char c : field) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

std::string longNameOf(const OptionSpec& spec) {
  return spec.explicitName.empty() ? kebabCase(spec.field) : std::string(spec.explicitName);
}

std::string_view typeNameOf(Reader r) {
  switch (r) {
    case Reader::kBoolean:
    case Reader::kOptionalBoolean:
      return "bool";
    case Reader::kOptionalInteger:
      return "int";
    case Reader::kMap:
      return "k=v";
    case Reader::kPath:
      return api::JsonFormatters::PathTokensReader::shortName();
    case Reader::kOptionalText:
    case Reader::kList:
      return "str";
    case Reader::kFlag:
    case Reader::kLeftover:
      return "";
  }
  return "";
}

constexpr int kWidth = 100;

// The parser's group of the listed options; the others stand in a group no listing shows.
constexpr std::string_view kListedGroup = "Options";
constexpr std::string_view kUnlistedGroup = "Unlisted";

// Word-wraps one documentation text into `width` columns. The texts carry line breaks and
// indentation laid out for another column; their words are reflowed as one paragraph.
std::vector<std::string> wrapDoc(std::string_view doc, std::size_t width) {
  std::vector<std::string> lines;
  std::string current;
  std::size_t pos = 0;
  while (pos < doc.size()) {
    while (pos < doc.size() && (doc[pos] == ' ' || doc[pos] == '\n')) ++pos;
    if (pos >= doc.size()) break;
    std::size_t end = pos;
    while (end < doc.size() && doc[end] != ' ' && doc[end] != '\n') ++end;
    const std::string_view word = doc.substr(pos, end - pos);
    pos = end;
    if (!current.empty() && current.size() + 1 + word.size() > width) {
      lines.push_back(std::move(current));
      current.clear();
    }
    if (!current.empty()) current += ' ';
    current += word;
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

// Lays out the usage texts: options sorted by long name, each documentation beside its name,
// at most 100 columns; only the options of the listed group are shown.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    return app->get_name() + app->get_description() + "\nOptions:\n" + listing(app);
  }

  std::string listing(const CLI::App* app) const {
    std::vector<const CLI::Option*> named = app->get_options([](const CLI::Option* o) {
      return o->get_group() == kListedGroup && !o->get_positional();
    });
    std::sort(named.begin(), named.end(), [](const CLI::Option* a, const CLI::Option* b) {
      return a->get_lnames().front() < b->get_lnames().front();
    });
    std::vector<std::pair<std::string, std::string>> entries;
    for (const CLI::Option* o : named) {
      std::string name = o->get_snames().empty() ? "    " : "-" + o->get_snames().front() + ", ";
      name += "--" + o->get_lnames().front();
      if (!o->get_type_name().empty()) name += " <" + o->get_type_name() + ">";
      entries.emplace_back(std::move(name), o->get_description());
    }
    for (const CLI::Option* o : app->get_options([](const CLI::Option* o) {
           return o->get_group() == kListedGroup && o->get_positional();
         })) {
      entries.emplace_back("    <" + o->get_name() + ">...", o->get_description());
    }
    std::size_t column = 0;
    for (const auto& e : entries) column = std::max(column, e.first.size());
    column += 4;  // two blanks before the name, two after the longest one
    std::string out;
    for (const auto& [name, doc] : entries) {
      std::string line = "  " + name;
      const auto docLines = wrapDoc(doc, static_cast<std::size_t>(kWidth) - column);
      if (docLines.empty()) {
        out += line + "\n";
        continue;
      }
      line.append(column - line.size(), ' ');
      for (std::size_t i = 0; i < docLines.size(); ++i) {
        if (i > 0) line = std::string(column, ' ');
        out += line + docLines[i] + "\n";
      }
    }
    return out;
  }
};

// The value reader of booleans: "true" or "false" in any letter case.
std::optional<bool> readBoolean(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

// The value reader of integers: a decimal 32-bit signed integer, nothing else.
std::optional<std::int32_t> readInteger(std::string_view text) {
  std::int32_t v = 0;
  const char* first = text.data();
  if (!text.empty() && text.front() == '+') ++first;
  const char* last = text.data() + text.size();
  if (first == last || (first != text.data() && *first == '-')) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(first, last, v, 10);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return v;
}

constexpr std::string_view kKeyValueMessage = "parameter must be in k=v format";

}  // namespace

struct CliDefinition::Impl {
  CLI::App app;
  std::array<CLI::Option*, kFieldCount> options{};
  std::shared_ptr<UsageFormatter> formatter = std::make_shared<UsageFormatter>();
  // Option lookup for finding where the options end: field by short letter and by long name.
  std::array<int, 128> byShort{};
  std::unordered_map<std::string, int> byLong;
  mutable std::mutex parseMutex;
  platform::OnceValue<std::string> help;
  platform::OnceValue<std::string> listing;

  Impl() : app(std::string(KelvCliConfig::usageDoc()), KelvCliConfig::customName()) {}

  std::vector<std::string> toParserArgs(std::span<const std::string> args) const;
  KelvCliConfig readRecord() const;
  std::string failureText(std::string_view error) const {
    return std::string(error) + "\n" + help.get([&] { return app.help(); });
  }
};

std::unique_ptr<CliDefinition> CliDefinition::build(Listing listing) {
  auto impl = std::make_unique<Impl>();
  CLI::App& app = impl->app;
  // "--help" is an ordinary flag: no automatic help, nothing printed, no exit.
  app.set_help_flag();
  app.set_help_all_flag();
  app.formatter(impl->formatter);
  impl->byShort.fill(-1);
  for (int i = 0; i < kFieldCount; ++i) {
    const OptionSpec& spec = kOptions[static_cast<std::size_t>(i)];
    const bool listed = (listing == Listing::kOrdinary) != spec.hidden;
    const std::string doc(spec.doc);
    CLI::Option* opt = nullptr;
    if (spec.reader == Reader::kLeftover) {
      opt = app.add_option(std::string(spec.explicitName), doc)
                ->expected(-1)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    } else {
      const std::string longName = longNameOf(spec);
      std::string names;
      if (spec.shortName != '\0') {
        names = std::string("-") + spec.shortName + ",";
        impl->byShort[static_cast<unsigned char>(spec.shortName)] = i;
      }
      names += "--" + longName;
      impl->byLong.emplace(longName, i);
      // Options named after their field are also accepted under the field name itself.
      if (spec.explicitName.empty() && longName != spec.field) {
        names += ",--" + std::string(spec.field);
        impl->byLong.emplace(std::string(spec.field), i);
      }
      if (spec.reader == Reader::kFlag) {
        opt = app.add_flag(names)->description(doc);
      } else {
        opt = app.add_option(names, doc)->type_name(std::string(typeNameOf(spec.reader)));
        switch (spec.reader) {
          case Reader::kMap:
            opt->check(
                [](const std::string& v) {
                  return v.find('=') == std::string::npos ? std::string(kKeyValueMessage)
                                                          : std::string();
                },
                std::string());
            opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            break;
          case Reader::kList:
          case Reader::kPath:
            opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            break;
          default:
            opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
            break;
        }
      }
    }
    opt->group(std::string(listed ? kListedGroup : kUnlistedGroup));
    impl->options[static_cast<std::size_t>(i)] = opt;
  }
  return std::unique_ptr<CliDefinition>(new CliDefinition(std::move(impl)));
}

CliDefinition::CliDefinition(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CliDefinition::~CliDefinition() = default;

const std::string& CliDefinition::helpText() const {
  return impl_->help.get([&] { return impl_->app.help(); });
}

const std::string& CliDefinition::optionListing() const {
  return impl_->listing.get([&] { return impl_->formatter->listing(&impl_->app); });
}

// Finds where option reading ends and hands the parser the options, each value as the argument
// after its option, then "--" and the task arguments. The parser alone would read options among
// the task arguments, read unknown words as errors or extras instead of the first task
// argument, and keep the "=" of "-j=4"; this pass fixes those boundaries.
std::vector<std::string> CliDefinition::Impl::toParserArgs(
    std::span<const std::string> args) const {
  std::vector<std::string> out;
  out.reserve(args.size() + 2);
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() >= 2 && a[0] == '-' && a[1] != '-') {
      // A group of short options; a value-taking letter ends it.
      std::size_t valueLetter = std::string::npos;
      bool known = true;
      for (std::size_t k = 1; k < a.size(); ++k) {
        const auto c = static_cast<unsigned char>(a[k]);
        const int field = c < 128 ? byShort[c] : -1;
        if (field < 0) {
          known = false;
          break;
        }
        if (takesValue(kOptions[static_cast<std::size_t>(field)].reader)) {
          valueLetter = k;
          break;
        }
      }
      if (!known) break;
      if (valueLetter == std::string::npos || valueLetter + 1 == a.size()) {
        out.push_back(a);
        if (valueLetter != std::string::npos && i + 1 < args.size()) out.push_back(args[++i]);
        continue;
      }
      std::string_view value = std::string_view(a).substr(valueLetter + 1);
      if (value.starts_with('=')) value.remove_prefix(1);
      out.push_back(a.substr(0, valueLetter + 1));
      out.emplace_back(value);
      continue;
    }
    if (!a.starts_with("--")) break;
    const std::size_t eq = a.find('=');
    const auto it = byLong.find(a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
    if (it == byLong.end()) break;
    const bool valued = takesValue(kOptions[static_cast<std::size_t>(it->second)].reader);
    if (eq != std::string::npos) {
      if (!valued) break;  // "--flag=x" is no option
      out.push_back(a.substr(0, eq));
      out.push_back(a.substr(eq + 1));
      continue;
    }
    out.push_back(a);
    if (valued && i + 1 < args.size()) out.push_back(args[++i]);
  }
  if (i < args.size()) {
    out.emplace_back("--");
    out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  }
  return out;
}

namespace {

// A value the reader of its option refuses, reported like the parser's own errors.
[[noreturn]] void refuse(int field, const std::string& message) {
  throw CLI::ValidationError("--" + longNameOf(kOptions[static_cast<std::size_t>(field)]), message);
}

}  // namespace

KelvCliConfig CliDefinition::Impl::readRecord() const {
  auto opt = [&](Field f) { return options[static_cast<std::size_t>(f)]; };
  auto flag = [&](Field f) { return Flag(opt(f)->count() > 0); };
  auto lastText = [&](Field f) -> std::optional<std::string> {
    const auto& r = opt(f)->results();
    if (r.empty()) return std::nullopt;
    return r.back();
  };
  auto optBool = [&](Field f) -> std::optional<bool> {
    const auto text = lastText(f);
    if (!text) return std::nullopt;
    const auto v = readBoolean(*text);
    if (!v) refuse(f, "expected true or false, got: " + *text);
    return v;
  };
  auto boolean = [&](Field f, bool absent) { return optBool(f).value_or(absent); };
  auto optInt = [&](Field f) -> std::optional<std::int32_t> {
    const auto text = lastText(f);
    if (!text) return std::nullopt;
    const auto v = readInteger(*text);
    if (!v) refuse(f, "expected a 32-bit decimal integer, got: " + *text);
    return v;
  };

  KelvCliConfig::Fields f;
  f.noDaemon = flag(kNoDaemon);
  f.showVersion = flag(kShowVersion);
  f.ringBell = flag(kRingBell);
  f.ticker = optBool(kTicker);
  f.debugLog = flag(kDebugLog);
  f.keepGoing = flag(kKeepGoing);
  for (const std::string& pair : opt(kExtraSystemProperties)->results()) {
    const std::size_t eq = pair.find('=');
    f.extraSystemProperties.put(pair.substr(0, eq), pair.substr(eq + 1));
  }
  f.threadCountRaw = lastText(kThreadCountRaw);
  f.imports = opt(kImports)->results();
  f.interactive = flag(kInteractive);
  f.help = flag(kHelp);
  f.helpAdvanced = flag(kHelpAdvanced);
  f.watch = flag(kWatch);
  f.watchViaFsNotify = boolean(kWatchViaFsNotify, true);
  f.leftoverArgs = Leftover(opt(kLeftoverArgs)->results());
  f.color = optBool(kColor);
  f.metaLevel = optInt(kMetaLevel);
  f.allowPositional = flag(kAllowPositional);
  f.bsp = flag(kBsp);
  f.bspInstall = flag(kBspInstall);
  f.bspWatch = boolean(kBspWatch, true);
  f.noBuildLock = flag(kNoBuildLock);
  f.noWaitForBuildLock = flag(kNoWaitForBuildLock);
  f.offline = flag(kOffline);
  f.noFilesystemChecker = flag(kNoFilesystemChecker);
  f.tabComplete = flag(kTabComplete);
  if (opt(kHome)->count() == 0) {
    // The default asks for the home folder each time it is used.
    f.home = platform::SystemProperties::global().getOr("user.home", "");
  } else {
    try {
      f.home = *api::JsonFormatters::PathTokensReader::instance().read(opt(kHome)->results());
    } catch (const api::PathError& e) {
      refuse(kHome, e.what());
    }
  }
  f.repl = flag(kRepl);
  f.noServer = flag(kNoServer);
  f.silent = flag(kSilent);
  f.disableCallgraph = flag(kDisableCallgraph);
  f.disablePrompt = flag(kDisablePrompt);
  f.enableTicker = optBool(kEnableTicker);
  f.disableTicker = flag(kDisableTicker);
  f.jshell = flag(kJshell);
  return KelvCliConfig(std::move(f));
}

api::daemon::Result<KelvCliConfig> CliDefinition::parse(std::span<const std::string> args) const {
  using R = api::daemon::Result<KelvCliConfig>;
  std::vector<std::string> parserArgs = impl_->toParserArgs(args);
  std::reverse(parserArgs.begin(), parserArgs.end());  // the parser consumes from the back
  std::lock_guard lock(impl_->parseMutex);
  std::expected<KelvCliConfig, std::string> either = std::unexpected(std::string());
  try {
    impl_->app.clear();
    impl_->app.parse(parserArgs);
    either = impl_->readRecord();
  } catch (const CLI::ParseError& e) {
    either = std::unexpected(impl_->failureText(e.what()));
  }
  return R::fromEither(std::move(either));
}

}  // namespace kelv::internal
