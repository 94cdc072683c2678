#include "darezeva/jvm/java_home.h"

#include <exception>
#include <functional>
#include <string_view>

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
    const std::string_view line = platform::trim(output.substr(start, end - start));
    if (line.starts_with(kPropertyPrefix)) return std::string(line.substr(kPropertyPrefix.size()));
    start = end + 1;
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
    return std::nullopt;
  }
  if (!result) return std::nullopt;
  return javaHomeProperty(*result);
}

bool sameCache(const std::shared_ptr<const RuntimeCache>& a,
               const std::shared_ptr<const RuntimeCache>& b) noexcept {
  if (!a || !b) return !a && !b;
  return a == b || a->equals(*b);
}

std::string printedCache(const std::shared_ptr<const RuntimeCache>& cache) {
  return cache ? "Some(" + cache->toString() + ")" : "None";
}

std::int32_t optionalHash(bool present, std::int32_t valueHash) noexcept {
  return present ? platform::murmur3::someHash(valueHash) : platform::noneHash();
}

}  // namespace

JavaHome::JavaHome(std::shared_ptr<const RuntimeCache> cache,
                   std::shared_ptr<const platform::Environment> getEnv, std::string os,
                   std::shared_ptr<const util::CommandOutput> commandOutput,
                   std::optional<std::vector<std::string>> pathExtensions, bool allowSystem,
                   bool update, std::shared_ptr<const RuntimeCache> noUpdateCache)
    : cache_(std::move(cache)),
      getEnv_(std::move(getEnv)),
      os_(std::move(os)),
      commandOutput_(std::move(commandOutput)),
      pathExtensions_(std::move(pathExtensions)),
      allowSystem_(allowSystem),
      update_(update),
      noUpdateCache_(std::move(noUpdateCache)) {
  if (!commandOutput_) throw std::invalid_argument("JavaHome needs a command runner");
}

JavaHome JavaHome::apply() {
  return JavaHome(nullptr, liveEnvironment(), JvmChannel::defaultOs(),
                  util::CommandOutput::defaultRunner(), defaultPathExtensions(), true, false,
                  nullptr);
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
  copy.cache_ = std::move(cache);
  return copy;
}

JavaHome JavaHome::withUpdate(bool update) const {
  JavaHome copy = *this;
  copy.update_ = update;
  return copy;
}

Task<std::string> JavaHome::get(const std::string& id) const {
  return getWithIsSystem(id).map([](const Found& found) { return found.second; });
}

Task<Found> JavaHome::getWithIsSystem(const std::string& id) const {
  if (update_) return getWithIsSystem0(id);
  return getWithIsSystemIfInstalled(id).flatMap(
      [self = *this, id](const std::optional<Found>& installed) {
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
    return system().flatMap(
        [self = *this, rest = id.substr(kSystemPrefix.size())](const Home& home) {
          return home ? Task<Found>::point({true, *home}) : self.getWithIsSystem(rest);
        });
  }
  if (!cache_) return Task<Found>::fail(std::make_exception_ptr(NoJvmCacheError()));
  return cache_->get(id).map([](const std::string& home) { return Found(false, home); });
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
    return system().flatMap(
        [self = *this, rest = id.substr(kSystemPrefix.size())](const Home& home) {
          return home ? Task<Installed>::point(Found(true, *home))
                      : self.getWithIsSystemIfInstalled(rest);
        });
  }
  const std::shared_ptr<const RuntimeCache>& asked = noUpdateCache_ ? noUpdateCache_ : cache_;
  if (!asked) return Task<Installed>::point(std::nullopt);
  return asked->getIfInstalled(id).map([](const Home& home) -> Installed {
    if (!home) return std::nullopt;
    return Found(false, *home);
  });
}

Task<Home> JavaHome::system() const {
  if (!allowSystem_) return Task<Home>::point(std::nullopt);
  auto fromCommands = [darwin = os_ == "darwin", runner = commandOutput_] {
    if (darwin) return Task<Home>::delay([runner] { return macOsHome(*runner); });
    return Task<Home>::delay([runner] { return probedHome(*runner); });
  };
  if (!getEnv_) return fromCommands();
  // An empty "JAVA_HOME" names no folder: it counts as unset, so that the commands run.
  return Task<Home>::delay([env = getEnv_]() -> Home {
           std::optional<std::string> value = env->get(kJavaHomeVariable);
           if (value && value->empty()) return std::nullopt;
           return value;
         })
      .flatMap([fromCommands](const Home& javaHome) {
        return javaHome ? Task<Home>::point(javaHome) : fromCommands();
      });
}

std::string JavaHome::toString() const {
  const std::string env =
      getEnv_ ? "Some(" + darezeva::util::task_detail::printedFunction(getEnv_.get()) + ")"
              : "None";
  return platform::printRecord("JavaHome", printedCache(cache_), env, os_,
                               commandOutput_->toString(), pathExtensions_, allowSystem_, update_,
                               printedCache(noUpdateCache_));
}

bool operator==(const JavaHome& a, const JavaHome& b) noexcept {
  return sameCache(a.cache_, b.cache_) && a.getEnv_ == b.getEnv_ && a.os_ == b.os_ &&
         a.commandOutput_ == b.commandOutput_ && a.pathExtensions_ == b.pathExtensions_ &&
         a.allowSystem_ == b.allowSystem_ && a.update_ == b.update_ &&
         sameCache(a.noUpdateCache_, b.noUpdateCache_);
}

std::int32_t JavaHome::hashCode() const noexcept {
  namespace murmur3 = platform::murmur3;
  murmur3::ProductHash h(murmur3::kProductSeed, "JavaHome");
  h.add(optionalHash(cache_ != nullptr, cache_ ? cache_->hashCode() : 0));
  h.add(optionalHash(getEnv_ != nullptr, platform::identityHash(getEnv_.get())));
  h.add(platform::textHash(os_));
  h.add(platform::identityHash(commandOutput_.get()));
  h.add(optionalHash(
      pathExtensions_.has_value(),
      pathExtensions_ ? murmur3::seqHash(*pathExtensions_,
                                         [](const std::string& e) { return platform::textHash(e); })
                      : 0));
  h.add(platform::hashBool(allowSystem_));
  h.add(platform::hashBool(update_));
  h.add(optionalHash(noUpdateCache_ != nullptr, noUpdateCache_ ? noUpdateCache_->hashCode() : 0));
  return h.result();
}

}  // namespace darezeva::jvm
