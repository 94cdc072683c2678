/*
 * Produces the launcher's option record from an argument list, and derives its hash, printed form,
 * indexed access and usage texts. Parsing first tries the reading that needs no definition and
 * falls back to the shared one from parser(). The hash, the printed form and indexed access all
 * walk forEachField, so its order decides the result of each. The usage texts are joined from
 * smaller ones, and each is kept in a function-local static that its first call fills.
 */
#include "kelv/internal/kelv_cli_config.h"

#include <array>

#include "kelv/internal/cli_definition.h"
#include "kelv/util/build_info.h"
#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/utf16.h"

namespace kelv::internal {
namespace {

// One row of the cheat sheet. The group number is never printed; it only decides where blank lines
// fall.
struct Example {
  int group;
  std::string_view command;
  std::string_view comment;
};

constexpr std::array<Example, 16> kExamples = {{
    {1, "kelv resolve _", "see all top-level tasks and modules"},
    {1, "kelv resolve __.compile", "see all `compile` tasks in any module (recursively)"},
    {2, "kelv foo.bar.compile", "compile the module `foo.bar`"},
    {3, "kelv foo.run --arg 1", "run the main method of the module `foo` and pass in `--arg 1`"},
    {3, "kelv -i foo.repl", "run the Scala repl for the module `foo` (if it is a ScalaModule)"},
    {4, "kelv foo.__.test", "run tests in modules nested within `foo` (recursively)"},
    {4, "kelv foo.test arg1 arg2",
     "run tests in the `foo` module passing in test arguments `arg1 arg2`"},
    {4, "kelv foo.test + bar.test", "run tests in the `foo` module and `bar` module"},
    {4, "kelv '{foo,bar,qux}.test'",
     "run tests in the `foo` module, `bar` module, and `qux` module"},
    {5, "kelv foo.assembly", "generate an executable assembly of the module `foo`"},
    {5, "kelv show foo.assembly", "print the output path of the assembly of module `foo`"},
    {5, "kelv inspect foo.assembly",
     "show docs and metadata for the `assembly` task on module `foo`"},
    {6, "kelv clean foo.assembly", "delete the output of `foo.assembly` to force re-evaluation"},
    {6, "kelv clean", "delete the output of the entire build to force re-evaluation"},
    {7, "kelv path foo.run foo.sources",
     "print the task chain showing how `foo.run` depends on `foo.sources`"},
    {7, "kelv visualize __.compile",
     "show how the `compile` tasks in each module depend on one another"},
}};

// Example commands are padded to this width, so every "#" stands in column 34.
constexpr std::size_t kExampleWidth = 31;

std::string buildCheatSheet() {
  std::string out = "\nTask cheat sheet:\n";
  // Starting from the first row's group keeps a blank line from appearing directly under the
  // title.
  int group = kExamples.front().group;
  for (const Example& e : kExamples) {
    // Only a change between neighbouring rows is noticed, so the rows of one group must stand
    // together in the table.
    if (e.group != group) {
      out += '\n';
      group = e.group;
    }
    out += "  ";
    out += e.command;
    // The subtraction is unsigned, so no command in the table may be longer than kExampleWidth.
    // "kelv resolve __.compile" has 23 characters and gets 8 spaces; with the two-space indent, 33
    // characters then precede the "#".
    out.append(kExampleWidth - e.command.size(), ' ');
    out += "# ";
    out += e.comment;
    out += '\n';
  }
  // The text ends with the options heading because longUsageText appends the option listing
  // directly after it.
  out += "\nOptions:\n";
  return out;
}

// One overload per field type, chosen by forEachField's callers at compile time. The plain
// overloads must stay above the optional template: bool, integers and std::string do not lead
// argument-dependent lookup into this namespace, so the template finds only what is declared
// before it.
std::int32_t fieldHash(const Flag& v) { return v.hashCode(); }
std::int32_t fieldHash(const Leftover& v) { return v.hashCode(); }
std::int32_t fieldHash(const TextMap& v) { return v.hashCode(); }
std::int32_t fieldHash(bool v) { return platform::hashBool(v); }
std::int32_t fieldHash(const std::string& v) { return platform::textHash(v); }
std::int32_t fieldHash(std::int32_t v) { return v; }
std::int32_t fieldHash(const std::vector<std::string>& v) { return textListHash(v); }
std::int32_t fieldHash(const std::filesystem::path& v) { return platform::textHash(v.native()); }
template <class T>
std::int32_t fieldHash(const std::optional<T>& v) {
  // An absent value takes a fixed hash, while a present one is wrapped by someHash, so an option
  // left out and one given as false are hashed by different routes.
  if (!v) return platform::noneHash();
  return platform::murmur3::someHash(fieldHash(*v));
}

// As a non-template, this overload wins over the template below for paths, which therefore print
// as their native text.
std::string fieldText(const std::filesystem::path& v) { return v.native(); }
template <class T>
std::string fieldText(const T& v) {
  return platform::printed(v);
}

}  // namespace

// The order here must match Fields, and a new field has to be added in both, with productArity
// raised. Equality is defaulted on Fields and would notice a field missing here, but the hash, the
// printed form and productElement would silently pass over it.
template <class F>
void KelvCliConfig::forEachField(F&& f) const {
  f(f_.noDaemon);
  f(f_.showVersion);
  f(f_.ringBell);
  f(f_.ticker);
  f(f_.debugLog);
  f(f_.keepGoing);
  f(f_.extraSystemProperties);
  f(f_.threadCountRaw);
  f(f_.imports);
  f(f_.interactive);
  f(f_.help);
  f(f_.helpAdvanced);
  f(f_.watch);
  f(f_.watchViaFsNotify);
  f(f_.leftoverArgs);
  f(f_.color);
  f(f_.metaLevel);
  f(f_.allowPositional);
  f(f_.bsp);
  f(f_.bspInstall);
  f(f_.bspWatch);
  f(f_.noBuildLock);
  f(f_.noWaitForBuildLock);
  f(f_.offline);
  f(f_.noFilesystemChecker);
  f(f_.tabComplete);
  f(f_.home);
  f(f_.repl);
  f(f_.noServer);
  f(f_.silent);
  f(f_.disableCallgraph);
  f(f_.disablePrompt);
  f(f_.enableTicker);
  f(f_.disableTicker);
  f(f_.jshell);
}

const std::string& KelvCliConfig::customName() {
  // Without a known version the text simply ends after "version ".
  static const std::string text =
      "Kelv Build Tool, version " + util::BuildInfo::kelvVersion().value_or("");
  return text;
}

const std::string& KelvCliConfig::usageDoc() {
  static const std::string text = "\nUsage: kelv [options] task [task-options] [+ task ...]\n";
  return text;
}

const std::string& KelvCliConfig::cheatSheet() {
  static const std::string text = buildCheatSheet();
  return text;
}

const std::string& KelvCliConfig::advancedInfo() {
  static const std::string text =
      "\nAdvanced and internal command-line flags not intended for common usage. Use at your own "
      "risk!\n\nAdvanced Options:\n";
  return text;
}

const CliDefinition& KelvCliConfig::parser() {
  // The released pointer is never deleted, so the definition stays usable even while static
  // objects are being destroyed at exit.
  static const CliDefinition* const definition =
      CliDefinition::build(CliDefinition::Listing::kOrdinary).release();
  return *definition;
}

const CliDefinition& KelvCliConfig::helpAdvancedParser() {
  // A second definition is needed because the listing is chosen when a definition is built.
  static const CliDefinition* const definition =
      CliDefinition::build(CliDefinition::Listing::kAdvanced).release();
  return *definition;
}

// Needs no definition, unlike the two longer usage texts, whose first call may have to build one.
const std::string& KelvCliConfig::shortUsageText() {
  static const std::string text = customName() + usageDoc();
  return text;
}

const std::string& KelvCliConfig::longUsageText() {
  static const std::string text =
      customName() + usageDoc() + cheatSheet() + parser().optionListing();
  return text;
}

const std::string& KelvCliConfig::helpAdvancedUsageText() {
  static const std::string text =
      customName() + usageDoc() + advancedInfo() + helpAdvancedParser().optionListing();
  return text;
}

api::daemon::Result<KelvCliConfig> KelvCliConfig::parse(std::span<const std::string> args) {
  // Most command lines carry only flags, if any options at all; their record needs none of
  // the definition, whose construction would be most of a launch's own work.
  if (std::optional<KelvCliConfig> flagsOnly = CliDefinition::readFlagsOnly(args)) {
    // This path always succeeds, so every Failure comes from the full parser below.
    return api::daemon::Result<KelvCliConfig>::Success(std::move(*flagsOnly));
  }
  // Reached when an option before the task arguments takes a value, as in "--jobs 4"; the first
  // such call pays for building the definition.
  return parser().parse(args);
}

// Counts flags rather than answering yes or no, so a caller can tell that several were combined:
// interactive together with repl gives 2.
std::int32_t KelvCliConfig::noDaemonEnabled() const noexcept {
  std::int32_t n = 0;
  for (const Flag* flag :
       {&f_.interactive, &f_.jshell, &f_.repl, &f_.noDaemon, &f_.noServer, &f_.bsp}) {
    if (flag->value()) ++n;
  }
  return n;
}

platform::ProductElement KelvCliConfig::productElement(int n) const {
  // Checked before the walk, since an index that matches no field would otherwise return a
  // default-made element.
  if (n < 0 || n >= productArity()) platform::throwProductIndex(n);
  platform::ProductElement out;
  int i = 0;
  forEachField([&](const auto& v) {
    // The counter advances on every field, and the walk runs to the end even after the match. For
    // n = 2 the first two fields are passed over and the third, ringBell, is copied out.
    if (i++ == n) out = v;
  });
  return out;
}

std::int32_t KelvCliConfig::hashCode() const {
  platform::murmur3::ProductHash h(platform::murmur3::kProductSeed, productPrefix());
  // Fields are mixed in one after another behind the class name, so reordering forEachField can
  // change the hash.
  forEachField([&](const auto& v) { h.add(fieldHash(v)); });
  return h.result();
}

std::string KelvCliConfig::toString() const {
  platform::RecordPrinter p(productPrefix(), platform::kLauncherSeparator);
  forEachField([&](const auto& v) { p.field(fieldText(v)); });
  return std::move(p).str();
}

}  // namespace kelv::internal
