/*
 * Builds lazy tasks that turn a runtime id into a home folder. Unless update is on,
 * getWithIsSystem tries getWithIsSystemIfInstalled first and falls back to getWithIsSystem0; both
 * send "system" to system() and plain ids to a RuntimeCache, and both strip a "system|" prefix and
 * recurse on the rest when no system runtime is found. Continuations that need the record capture
 * a copy, not this, so a task may outlive its JavaHome. Equality, hash and text all walk
 * fieldList, so a new field needs an entry there and, if its type is new, a fieldHash overload.
 */
#include "darezeva/jvm/java_home.h"

#include <exception>
#include <functional>
#include <string_view>
#include <tuple>

#include "darezeva/jvm/jvm_channel.h"
#include "platform/environment.h"
#include "platform/hashing.h"
#include "platform/io_error.h"
#include "platform/printing.h"
#include "platform/system_properties.h"
#include "platform/text.h"
#include "platform/unicode.h"

namespace darezeva::jvm {
namespace {

using Home = std::optional<std::string>;
using Found = JavaHome::Found;
using darezeva::util::Task;

constexpr std::string_view kJavaHomeVariable = "JAVA_HOME";
constexpr std::string_view kMacOsTool = "/usr/libexec/java_home";
constexpr std::string_view kPropertyPrefix = "java.home = ";

// The live environment, not owned.
std::shared_ptr<const platform::Environment> liveEnvironment() {
  // The empty owner makes this an aliasing pointer: it is non-null, so the getEnv checks see an
  // environment, but it counts no references and never deletes the live object.
  return std::shared_ptr<const platform::Environment>(std::shared_ptr<void>(),
                                                      &platform::Environment::live());
}

// What the macOS tool prints, trimmed, when it succeeds with a non-empty text. A failure
// to start it is raised.
Home macOsHome(const util::CommandOutput& runner) {
  const util::CommandOutput::Result result = runner.run({std::string(kMacOsTool)}, false);
  if (!result) return std::nullopt;
  const std::string_view home = platform::trim(*result);
  if (home.empty()) return std::nullopt;
  return std::string(home);
}

// The first trimmed line of `output` that starts with "java.home = ", without that
// prefix. Lines end at "\n", "\r" or "\r\n".
Home javaHomeProperty(std::string_view output) {
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = output.size();
    // Trimming removes the indentation java puts before each property. It also strips the space
    // that ends an empty "java.home = ", so such a line misses the prefix and a returned home is
    // never empty.
    const std::string_view line = platform::trim(output.substr(start, end - start));
    if (line.starts_with(kPropertyPrefix)) return std::string(line.substr(kPropertyPrefix.size()));
    start = end + 1;
    // Steps over the second half of a "\r\n" pair. In "a\r\nb" the line ends at 1, start becomes
    // 2, finds the "\n" there and moves on to 3, where "b" begins.
    if (end < output.size() && output[end] == '\r' && start < output.size() &&
        output[start] == '\n') {
      ++start;
    }
  }
  return std::nullopt;
}

// The "java.home" the runtime on the search path reports; nothing when it cannot be
// started or read, or fails.
Home probedHome(const util::CommandOutput& runner) {
  util::CommandOutput::Result result;
  try {
    result = runner.run({"java", "-XshowSettings:properties", "-version"}, true,
                        {{"__DAREZEVA_JAVA_FAIL", "true"}});
  } catch (const platform::IoError&) {
    // A machine without java on its search path is an ordinary case, so an IoError means nothing
    // was found; other exceptions still reach the caller.
    return std::nullopt;
  }
  if (!result) return std::nullopt;
  return javaHomeProperty(*result);
}

using CachePtr = std::shared_ptr<const RuntimeCache>;
using EnvironmentPtr = std::shared_ptr<const platform::Environment>;
using RunnerPtr = std::shared_ptr<const util::CommandOutput>;
using Extensions = std::optional<std::vector<std::string>>;

// The fields in order: equality, the hash and the printed form walk this one list.
auto fieldList(const JavaHome::Fields& f) {
  // The tuple holds references, so `f` must outlive it.
  return std::tie(f.cache, f.getEnv, f.os, f.commandOutput, f.pathExtensions, f.allowSystem,
                  f.update, f.noUpdateCache);
}

// The caches compare by equals, the environment reader and the runner by identity.
bool sameField(const CachePtr& a, const CachePtr& b) noexcept {
  // Two absent caches are equal and an absent one never equals a present one; past this line both
  // can be dereferenced.
  if (!a || !b) return !a && !b;
  return a == b || a->equals(*b);
}
// Takes every other field; on shared pointers == compares addresses, which gives the comparison by
// identity.
bool sameField(const auto& a, const auto& b) noexcept { return a == b; }

// An absent value hashes as None and a present one as Some of its hash; `valueHash` is ignored
// when `present` is false, so callers may pass 0.
std::int32_t optionalHash(bool present, std::int32_t valueHash) noexcept {
  return present ? platform::murmur3::someHash(valueHash) : platform::noneHash();
}

std::int32_t fieldHash(const CachePtr& cache) noexcept {
  return optionalHash(cache != nullptr, cache ? cache->hashCode() : 0);
}
std::int32_t fieldHash(const EnvironmentPtr& env) noexcept {
  return optionalHash(env != nullptr, platform::identityHash(env.get()));
}
// Not wrapped as an optional, since the constructor refuses a null runner.
std::int32_t fieldHash(const RunnerPtr& runner) noexcept {
  return platform::identityHash(runner.get());
}
std::int32_t fieldHash(const std::string& text) noexcept { return platform::textHash(text); }
std::int32_t fieldHash(const Extensions& extensions) noexcept {
  return optionalHash(
      extensions.has_value(),
      extensions ? platform::murmur3::seqHash(
                       *extensions, [](const std::string& e) { return platform::textHash(e); })
                 : 0);
}
std::int32_t fieldHash(bool flag) noexcept { return platform::hashBool(flag); }

std::string printedField(const CachePtr& cache) {
  return cache ? "Some(" + cache->toString() + ")" : "None";
}
std::string printedField(const EnvironmentPtr& env) {
  return env ? "Some(" + darezeva::util::task_detail::printedFunction(env.get()) + ")" : "None";
}
std::string printedField(const RunnerPtr& runner) { return runner->toString(); }
const auto& printedField(const auto& value) { return value; }

}  // namespace

JavaHome::JavaHome(Fields fields) : f_(std::move(fields)) {
  // Checked once here, so the lookups and toString use the runner without testing it again.
  if (!f_.commandOutput) throw std::invalid_argument("JavaHome needs a command runner");
}

JavaHome JavaHome::apply() {
  return JavaHome({.getEnv = liveEnvironment(),
                   .os = JvmChannel::defaultOs(),
                   .commandOutput = util::CommandOutput::defaultRunner(),
                   .pathExtensions = defaultPathExtensions()});
}

std::optional<std::vector<std::string>> JavaHome::defaultPathExtensions() {
  return defaultPathExtensions(platform::SystemProperties::global(), platform::Environment::live());
}

std::optional<std::vector<std::string>> JavaHome::defaultPathExtensions(
    const platform::SystemProperties& props, const platform::Environment& env) {
  const std::string osName = platform::toLowerCase(props.getOr("os.name", ""));
  if (osName.find("windows") == std::string::npos) return std::nullopt;
  const std::optional<std::string> value = env.get("pathext");
  if (!value) return std::nullopt;
  std::vector<std::string> extensions;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = value->find(':', start);
    extensions.push_back(value->substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return extensions;
}

JavaHome JavaHome::withCache(std::shared_ptr<const RuntimeCache> cache) const {
  JavaHome copy = *this;
  copy.f_.cache = std::move(cache);
  return copy;
}

JavaHome JavaHome::withUpdate(bool update) const {
  JavaHome copy = *this;
  copy.f_.update = update;
  return copy;
}

Task<std::string> JavaHome::get(const std::string& id) const {
  return getWithIsSystem(id).map([](const Found& found) { return found.second; });
}

Task<Found> JavaHome::getWithIsSystem(const std::string& id) const {
  if (f_.update) return getWithIsSystem0(id);
  return getWithIsSystemIfInstalled(id).flatMap(
      [self = *this, id](const std::optional<Found>& installed) {
        // An installed runtime ends the search. For "system" without one, the full lookup repeats
        // the system lookup and then fails with NoSystemJvmError if there is still none.
        return installed ? Task<Found>::point(*installed) : self.getWithIsSystem0(id);
      });
}

Task<Found> JavaHome::getWithIsSystem0(const std::string& id) const {
  if (id == kSystemId) {
    return system().map([](const Home& home) -> Found {
      if (!home) throw NoSystemJvmError();
      return {true, *home};
    });
  }
  if (id.starts_with(kSystemPrefix)) {
    // For "system|17" the rest is "17". Recursing through getWithIsSystem rather than this method
    // lets the rest use an installed runtime first when update is off. Each round removes seven
    // characters, so nested chains come to an end.
    return system().flatMap(
        [self = *this, rest = id.substr(kSystemPrefix.size())](const Home& home) {
          return home ? Task<Found>::point({true, *home}) : self.getWithIsSystem(rest);
        });
  }
  // Returned as a failed task, not thrown, so callers meet this error in the same place as the
  // cache's own failures.
  if (!f_.cache) return Task<Found>::fail(std::make_exception_ptr(NoJvmCacheError()));
  return f_.cache->get(id).map([](const std::string& home) { return Found(false, home); });
}

Task<std::optional<Found>> JavaHome::getWithIsSystemIfInstalled(const std::string& id) const {
  using Installed = std::optional<Found>;
  if (id == kSystemId) {
    return system().map([](const Home& home) -> Installed {
      if (!home) return std::nullopt;
      return Found(true, *home);
    });
  }
  if (id.starts_with(kSystemPrefix)) {
    // The rest goes back into this same method and not into getWithIsSystem, so a chain never
    // reaches the cache's get.
    return system().flatMap(
        [self = *this, rest = id.substr(kSystemPrefix.size())](const Home& home) {
          return home ? Task<Installed>::point(Found(true, *home))
                      : self.getWithIsSystemIfInstalled(rest);
        });
  }
  // noUpdateCache wins whenever it is set. The reference does not dangle, because both branches
  // are fields of this record.
  const std::shared_ptr<const RuntimeCache>& asked = f_.noUpdateCache ? f_.noUpdateCache : f_.cache;
  if (!asked) return Task<Installed>::point(std::nullopt);
  return asked->getIfInstalled(id).map([](const Home& home) -> Installed {
    if (!home) return std::nullopt;
    return Found(false, *home);
  });
}

Task<Home> JavaHome::system() const {
  if (!f_.allowSystem) return Task<Home>::point(std::nullopt);
  // The platform flag and the runner are captured by value, because the continuation below may
  // call this after the JavaHome is gone.
  auto fromCommands = [darwin = f_.os == "darwin", runner = f_.commandOutput] {
    if (darwin) return Task<Home>::delay([runner] { return macOsHome(*runner); });
    return Task<Home>::delay([runner] { return probedHome(*runner); });
  };
  if (!f_.getEnv) return fromCommands();
  // An empty "JAVA_HOME" names no folder: it counts as unset, so that the commands run.
  return Task<Home>::delay([env = f_.getEnv]() -> Home {
           std::optional<std::string> value = env->get(kJavaHomeVariable);
           if (value && value->empty()) return std::nullopt;
           return value;
         })
      .flatMap([fromCommands](const Home& javaHome) {
        // The command task is made only here, once the variable proved unset or empty, so a usable
        // "JAVA_HOME" starts no process.
        return javaHome ? Task<Home>::point(javaHome) : fromCommands();
      });
}

std::string JavaHome::toString() const {
  return std::apply(
      [](const auto&... field) {
        return platform::printRecord("JavaHome", printedField(field)...);
      },
      fieldList(f_));
}

bool operator==(const JavaHome& a, const JavaHome& b) noexcept {
  return platform::sameFields(fieldList(a.f_), fieldList(b.f_),
                              [](const auto& x, const auto& y) { return sameField(x, y); });
}

// Kept in step with operator==: what compares by identity hashes by address, and a cache by its
// own hashCode, so that equal records hash alike.
std::int32_t JavaHome::hashCode() const noexcept {
  return std::apply(
      [](const auto&... field) {
        namespace murmur3 = platform::murmur3;
        // The fields are added from left to right in fieldList's order, so reordering that list
        // changes the hash as well as the printed text.
        murmur3::ProductHash h(murmur3::kProductSeed, "JavaHome");
        (h.add(fieldHash(field)), ...);
        return h.result();
      },
      fieldList(f_));
}

}  // namespace darezeva::jvm
