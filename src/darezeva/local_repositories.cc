/*
 * Builds the local Ivy and Maven repositories from system properties and keeps one of each per
 * process. The functions taking properties or a home URI compute afresh on each call, while those
 * without arguments run them once, under a lock, and store the result. Both Ivy repositories
 * derive from the one kept Ivy home, so a property changed after its first use no longer affects
 * them.
 */
#include "darezeva/local_repositories.h"

#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/file_uri.h"
#include "platform/lazy.h"
#include "platform/system_properties.h"

namespace darezeva {
namespace {

// The closing slash lets callers append a relative folder directly; without it, "local/" would
// fuse with the last folder name.
std::string directoryUri(const std::string& path) {
  std::string uri = platform::fileUriOf(path);
  if (!uri.ends_with('/')) uri += '/';
  return uri;
}

// One lock for the Ivy home and the local Ivy repository: the second reads the first
// while computing, which the lock must allow, so it is recursive.
std::recursive_mutex& localLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::recursive_mutex& dangerousLock() {
  static std::recursive_mutex lock;
  return lock;
}

// A value kept for the process, computed under `lock`; a computation that raises keeps
// nothing.
template <class T, class F>
const T& keptUnder(std::recursive_mutex& lock, std::optional<T>& slot, F&& compute) {
  // The lock is held during the computation, so threads arriving together wait and then share one
  // value. The slot is never reset, which keeps the returned reference valid for later use.
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!slot) slot.emplace(compute());
  return *slot;
}

}  // namespace

std::string LocalRepositories::ivy2HomeUriOf(const platform::SystemProperties& props) {
  std::optional<std::string> home = props.get("darezeva.ivy.home");
  // Each fallback depends on the property being absent, not on its content. With none of the three
  // set, the path becomes "/.ivy2/".
  if (!home) home = props.get("ivy.home");
  if (!home) home = props.getOr("user.home", "") + "/.ivy2/";
  return directoryUri(*home);
}

ivy::IvyRepository::Ptr LocalRepositories::ivy2LocalAt(std::string_view homeUri) {
  // The URI must already end with "/", as `ivy2HomeUriOf` ensures: a home ending in ".ivy2/" gives
  // ".ivy2/local/". Passing it as a constant chunk keeps its characters from being read as pattern
  // syntax.
  return ivy::IvyRepository::apply(
      {.pattern = ivy::Pattern::Chunk::Const{std::string(homeUri) + "local/"} +
                  ivy::Pattern::defaultLayout(),
       .dropInfoAttributes = true});
}

const std::string& LocalRepositories::ivy2HomeUri() {
  static std::optional<std::string> kept;
  return keptUnder(localLock(), kept,
                   [] { return ivy2HomeUriOf(platform::SystemProperties::global()); });
}

const ivy::IvyRepository::Ptr& LocalRepositories::ivy2Local() {
  static std::optional<ivy::IvyRepository::Ptr> kept;
  return keptUnder(localLock(), kept, [] { return ivy2LocalAt(ivy2HomeUri()); });
}

ivy::IvyRepository::Ptr LocalRepositories::Dangerous::ivy2CacheAt(std::string_view homeUri) {
  const std::string base = std::string(homeUri) + "cache/";
  // Parts in parentheses drop out when their variable has no value. Organisation "o", module and
  // artifact "m", type "jar" and revision "1.0", with no Scala version, sbt version or classifier,
  // give "o/m/jars/m-1.0.jar".
  const std::string artifacts =
      base +
      "(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[organisation]/[module]/[type]s/"
      "[artifact]-[revision](-[classifier]).[ext]";
  // Metadata sits directly in the module's folder and is named by type instead of artifact, so it
  // needs a pattern of its own.
  const std::string metadata =
      base +
      "(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[organisation]/[module]/[type]-"
      "[revision](-[classifier]).[ext]";
  auto parsed = ivy::IvyRepository::parse(artifacts, {.metadataPatternOpt = metadata,
                                                      .withChecksums = false,
                                                      .withSignatures = false,
                                                      .dropInfoAttributes = true});
  if (!parsed) throw std::logic_error("Cannot happen");
  return *parsed;
}

std::shared_ptr<const maven::MavenRepository> LocalRepositories::Dangerous::maven2LocalOf(
    const platform::SystemProperties& props) {
  // The slash comes from `directoryUri`, so a home ending in "/me" leads to "/me/.m2/repository".
  return maven::MavenRepository::apply(directoryUri(props.getOr("user.home", "")) +
                                       ".m2/repository");
}

const ivy::IvyRepository::Ptr& LocalRepositories::Dangerous::ivy2Cache() {
  static std::optional<ivy::IvyRepository::Ptr> kept;
  return keptUnder(dangerousLock(), kept, [] { return ivy2CacheAt(ivy2HomeUri()); });
}

const std::shared_ptr<const maven::MavenRepository>& LocalRepositories::Dangerous::maven2Local() {
  static std::optional<std::shared_ptr<const maven::MavenRepository>> kept;
  return keptUnder(dangerousLock(), kept,
                   [] { return maven2LocalOf(platform::SystemProperties::global()); });
}

}  // namespace darezeva
