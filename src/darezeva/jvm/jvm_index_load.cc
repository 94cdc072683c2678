// Loading the runtime index: the index module is fetched through the resolver's front end
// like any other module, and its JAR is read by the index readers.
#include <filesystem>
#include <utility>

#include "darezeva/core/dependency.h"
#include "darezeva/fetch.h"
#include "darezeva/jvm/jvm_index.h"

namespace darezeva::jvm {
namespace {

namespace fs = std::filesystem;

// Appears only in the logged message, when the resolution's reconciled versions have no entry for
// the channel's module; it is never used to resolve or fetch anything.
constexpr std::string_view kUnknownVersion = "[unknown]";

// The files the fetch of the channel's module yields, in its order, once the picked
// version went to the cache's logger.
util::Task<std::vector<fs::path>> fetchedFiles(const cache::FileCache& cache,
                                               JvmIndex::Repositories repositories,
                                               const JvmChannel::FromModule& channel) {
  const core::Dependency root = core::Dependency::apply(channel.module(), channel.version());
  // The mapped function owns copies of the logger and the module, because it runs when the task
  // does, possibly after this call has returned and its `channel` reference has ended.
  return Fetch::apply(cache)
      .withDependencies({root})
      .withRepositories(std::move(repositories))
      .ioResult()
      .map([logger = cache.logger(), module = channel.module()](const Fetch::Result& result) {
        const core::Resolution::VersionMap& versions = result.resolution().reconciledVersions();
        const auto reconciled = versions.find(module);
        // The version logged is the one resolution settled on, which need not be the text the
        // channel asked for.
        const std::string version = reconciled == versions.end() ? std::string(kUnknownVersion)
                                                                 : reconciled->second.asString();
        logger->use([&] { logger->pickedModuleVersion(module.repr(), version); });
        return result.files();
      });
}

}  // namespace

// Fills in the default operating system and architecture, then hands over to the five-argument
// overload. Both defaults are read during this call, not when the task runs.
util::Task<JvmIndex> JvmIndex::load(cache::FileCache cache, Repositories repositories,
                                    JvmChannel::FromModule channel) {
  std::string os = JvmChannel::defaultOs();
  std::string architecture = JvmChannel::defaultArchitecture();
  return load(std::move(cache), std::move(repositories), std::move(channel), std::move(os),
              std::move(architecture));
}

util::Task<JvmIndex> JvmIndex::load(cache::FileCache cache, Repositories repositories,
                                    JvmChannel::FromModule channel, std::string os,
                                    std::string architecture) {
  // The module's text travels along with the files, so `fromFetchedFiles` receives the module they
  // came from as well as the paths.
  return fetchedFiles(cache, std::move(repositories), channel)
      .flatMap([os = std::move(os), architecture = std::move(architecture),
                module = channel.module().repr()](const std::vector<fs::path>& files) {
        return fromFetchedFiles(files, os, architecture, module);
      });
}

// Fetches just as `load` does but ends in `fromFiles`, so the task yields an either: a caller gets
// the exception held there as a value and has to test it before using the index.
util::Task<util::Either<std::exception_ptr, JvmIndex>> JvmIndex::fromModule(
    cache::FileCache cache, Repositories repositories, JvmChannel::FromModule channel,
    std::string os, std::string architecture) {
  return fetchedFiles(cache, std::move(repositories), channel)
      .flatMap([os = std::move(os),
                architecture = std::move(architecture)](const std::vector<fs::path>& files) {
        return fromFiles(files, os, architecture);
      });
}

}  // namespace darezeva::jvm
