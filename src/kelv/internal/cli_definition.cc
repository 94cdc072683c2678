#include "kelv/internal/cli_definition.h"

#include "kelv/internal/option_parser.h"
#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "kelv/api/json_formatters.h"
#include "kelv/api/path_rules.h"
#include "kelv/internal/kelv_cli_config.h"
#include "kelv/internal/option_table.h"
#include "kelv/internal/usage_formatter.h"
#include "platform/lazy.h"
#include "platform/system_properties.h"

namespace kelv::internal {

namespace {
// How many named options stand in one option group of the parser.
constexpr int kOptionsPerGroup = 6;

// Option lookup for finding where the options end: the field of a short letter, and of a long
// name (the kebab-case name, and the field name where it differs and no explicit name is
// given). A long name is looked up by walking the table: a command line names one or two
// options, and an index of every name would be built at each start for them.
constexpr std::array<int, 128> kFieldByShort = [] {
  std::array<int, 128> byShort{};
  byShort.fill(-1);
  for (int i = 0; i < kFieldCount; ++i) {
    const OptionEntry& entry = kOptions[static_cast<std::size_t>(i)];
    if (entry.reader == Reader::kLeftover) continue;
    if (entry.shortName != '\0') byShort[static_cast<unsigned char>(entry.shortName)] = i;
  }
  return byShort;
}();

// The field of the long name `name` (the first in table order), or -1.
int fieldByLong(std::string_view name) {
  for (int i = 0; i < kFieldCount; ++i) {
    const OptionEntry& entry = kOptions[static_cast<std::size_t>(i)];
    if (entry.reader == Reader::kLeftover) continue;
    if (answersToLongName(entry, name)) return i;
  }
  return -1;
}

}  // namespace

struct CliDefinition::Impl {
  CLI::App app;
  std::array<CLI::Option*, kFieldCount> options{};
  std::shared_ptr<UsageFormatter> formatter = std::make_shared<UsageFormatter>();
  mutable std::mutex parseMutex;
  platform::OnceValue<std::string> help;
  platform::OnceValue<std::string> listing;

  Impl() : app(std::string(KelvCliConfig::usageDoc()), KelvCliConfig::customName()) {}

  // What the parser read for each field.
  std::size_t count(int field) const { return options[static_cast<std::size_t>(field)]->count(); }
  const std::vector<std::string>& results(int field) const {
    return options[static_cast<std::size_t>(field)]->results();
  }
  std::string failureText(std::string_view error) const {
    return std::string(error) + "\n" + help.get([&] { return app.help(); });
  }
};

std::unique_ptr<CliDefinition> CliDefinition::build(Listing listing) {
  auto impl = std::make_unique<Impl>();
  CLI::App& app = impl->app;
  // "--help" is an ordinary flag: no automatic help, nothing printed, no exit. Set before
  // the option groups are made, which would inherit it.
  app.set_help_flag();
  app.set_help_all_flag();
  app.formatter(impl->formatter);
  // The named options stand in nameless option groups of a few each, which the parser
  // reads as options of the command itself: it checks every option it is given against
  // each one before it in the same list for a duplicate name, and over one list of all
  // 35 those checks are half of the definition's cost (the table's names are distinct,
  // which its own test checks).
  CLI::App* group = nullptr;
  int inGroup = 0;
  for (int i = 0; i < kFieldCount; ++i) {
    const OptionEntry& entry = kOptions[static_cast<std::size_t>(i)];
    const bool listed = (listing == Listing::kOrdinary) != entry.hidden;
    const std::string doc(entry.doc);
    CLI::Option* opt = nullptr;
    if (entry.reader == Reader::kLeftover) {
      opt = app.add_option(std::string(entry.explicitName), doc)
                ->expected(-1)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    } else {
      if (group == nullptr || inGroup == kOptionsPerGroup) {
        group = app.add_option_group(std::string(kOptionGroupName));
        inGroup = 0;
      }
      ++inGroup;
      const std::string longName = longNameOf(entry);
      std::string names;
      if (entry.shortName != '\0') names = std::string("-") + entry.shortName + ",";
      names += "--" + longName;
      // Options named after their field are also accepted under the field name itself.
      if (entry.explicitName.empty() && longName != entry.field) {
        names += ",--" + std::string(entry.field);
      }
      if (entry.reader == Reader::kFlag) {
        opt = group->add_flag(names)->description(doc);
      } else {
        opt = group->add_option(names, doc)->type_name(std::string(typeNameOf(entry.reader)));
        switch (entry.reader) {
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

namespace {

// Finds where option reading ends and hands the parser the options, each value as the argument
// after its option, then "--" and the task arguments. The parser alone would read options among
// the task arguments, read unknown words as errors or extras instead of the first task
// argument, and keep the "=" of "-j=4"; this pass fixes those boundaries.
std::vector<std::string> toParserArgs(std::span<const std::string> args) {
  const std::array<int, 128>& byShort = kFieldByShort;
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
    const int field =
        fieldByLong(std::string_view(a).substr(2, eq == std::string::npos ? eq : eq - 2));
    if (field < 0) break;
    const bool valued = takesValue(kOptions[static_cast<std::size_t>(field)].reader);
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

// A value the reader of its option refuses, reported like the parser's own errors.
[[noreturn]] void refuse(int field, const std::string& message) {
  throw CLI::ValidationError("--" + longNameOf(kOptions[static_cast<std::size_t>(field)]), message);
}

// The record of what was read for each field: `results` answers count(field), the times
// the option was given, and results(field), its values in order.
template <class Results>
KelvCliConfig readRecord(const Results& results) {
  auto flag = [&](Field f) { return Flag(results.count(f) > 0); };
  auto lastText = [&](Field f) -> std::optional<std::string> {
    const auto& r = results.results(f);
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
  for (const std::string& pair : results.results(kExtraSystemProperties)) {
    const std::size_t eq = pair.find('=');
    f.extraSystemProperties.put(pair.substr(0, eq), pair.substr(eq + 1));
  }
  f.threadCountRaw = lastText(kThreadCountRaw);
  f.imports = results.results(kImports);
  f.interactive = flag(kInteractive);
  f.help = flag(kHelp);
  f.helpAdvanced = flag(kHelpAdvanced);
  f.watch = flag(kWatch);
  f.watchViaFsNotify = boolean(kWatchViaFsNotify, true);
  f.leftoverArgs = Leftover(results.results(kLeftoverArgs));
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
  if (results.count(kHome) == 0) {
    // The default asks for the home folder each time it is used.
    f.home = platform::SystemProperties::global().getOr("user.home", "");
  } else {
    try {
      f.home = *api::JsonFormatters::PathTokensReader::instance().read(results.results(kHome));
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

// What a parse of options that are all flags reads: how often each flag was given, and the
// task arguments.
struct FlagResults {
  std::array<std::size_t, kFieldCount> counts{};
  std::vector<std::string> taskArgs;

  std::size_t count(int field) const { return counts[static_cast<std::size_t>(field)]; }
  const std::vector<std::string>& results(int field) const {
    static const std::vector<std::string> none;
    return field == kLeftoverArgs ? taskArgs : none;
  }
};

}  // namespace

std::optional<KelvCliConfig> CliDefinition::readFlagsOnly(std::span<const std::string> args) {
  const std::vector<std::string> parserArgs = toParserArgs(args);
  FlagResults read;
  auto isFlag = [](int field) {
    return kOptions[static_cast<std::size_t>(field)].reader == Reader::kFlag;
  };
  std::size_t i = 0;
  for (; i < parserArgs.size() && parserArgs[i] != "--"; ++i) {
    const std::string& a = parserArgs[i];
    if (a.starts_with("--")) {
      const int field = fieldByLong(std::string_view(a).substr(2));
      if (field < 0 || !isFlag(field)) return std::nullopt;
      ++read.counts[static_cast<std::size_t>(field)];
      continue;
    }
    for (std::size_t k = 1; k < a.size(); ++k) {
      const int field = kFieldByShort[static_cast<unsigned char>(a[k])];
      if (!isFlag(field)) return std::nullopt;
      ++read.counts[static_cast<std::size_t>(field)];
    }
  }
  if (i < parserArgs.size()) {
    read.taskArgs.assign(parserArgs.begin() + static_cast<std::ptrdiff_t>(i) + 1, parserArgs.end());
  }
  return readRecord(read);
}

api::daemon::Result<KelvCliConfig> CliDefinition::parse(std::span<const std::string> args) const {
  using R = api::daemon::Result<KelvCliConfig>;
  std::vector<std::string> parserArgs = toParserArgs(args);
  std::reverse(parserArgs.begin(), parserArgs.end());  // the parser consumes from the back
  std::lock_guard lock(impl_->parseMutex);
  std::expected<KelvCliConfig, std::string> either = std::unexpected(std::string());
  try {
    impl_->app.clear();
    impl_->app.parse(parserArgs);
    either = readRecord(*impl_);
  } catch (const CLI::ParseError& e) {
    either = std::unexpected(impl_->failureText(e.what()));
  }
  return R::fromEither(std::move(either));
}

}  // namespace kelv::internal