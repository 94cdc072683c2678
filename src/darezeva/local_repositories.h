// The repositories on the local disk: the local Ivy repository (the first default
// repository), and, in the Dangerous group, the Ivy cache and the local Maven repository,
// which no default list holds and which are reached only by name. Building them fetches
// nothing and the folders need not exist.
//
// The process's values are computed on first use and kept; a computation that raises
// keeps nothing. The Ivy home and the local Ivy repository share one lock, the Dangerous
// group another; computing the Ivy cache takes the first while holding the second, and
// nothing takes them in the other order.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "darezeva/ivy/ivy_repository.h"
#include "darezeva/maven/maven_repository.h"

namespace platform {
class SystemProperties;
}  // namespace platform

namespace darezeva {

struct LocalRepositories {
  // The Ivy home as a "file:" URI text ending with "/", from the process's properties.
  [[nodiscard]] static const std::string& ivy2HomeUri();
  // The local Ivy repository under ivy2HomeUri.
  [[nodiscard]] static const ivy::IvyRepository::Ptr& ivy2Local();

  // The Ivy home of `props`: "darezeva.ivy.home", else "ivy.home", else "user.home" +
  // "/.ivy2/", as the file URI of its absolute path, with a "/" added when missing.
  [[nodiscard]] static std::string ivy2HomeUriOf(const platform::SystemProperties& props);
  // The local Ivy repository of an Ivy home URI: the constant homeUri + "local/" before
  // the default layout; checksums, signatures and artifacts on, info attributes dropped,
  // no metadata pattern, changing flag or credentials, versionsCheckHasModule set.
  [[nodiscard]] static ivy::IvyRepository::Ptr ivy2LocalAt(std::string_view homeUri);

  struct Dangerous {
    // The Ivy cache under the process's ivy2HomeUri.
    [[nodiscard]] static const ivy::IvyRepository::Ptr& ivy2Cache();
    // The local Maven repository under the process's "user.home".
    [[nodiscard]] static const std::shared_ptr<const maven::MavenRepository>& maven2Local();

    // The Ivy cache of an Ivy home URI: homeUri + "cache/" with the cache's artifact and
    // metadata layouts, no checksums or signatures, artifacts listed, info attributes
    // dropped. Raises std::logic_error "Cannot happen" should the patterns not read.
    [[nodiscard]] static ivy::IvyRepository::Ptr ivy2CacheAt(std::string_view homeUri);
    // The local Maven repository of `props`: the file URI of "user.home" (a "/" added when
    // missing) + ".m2/repository".
    [[nodiscard]] static std::shared_ptr<const maven::MavenRepository> maven2LocalOf(
        const platform::SystemProperties& props);
  };
};

}  // namespace darezeva
