/*
 * Builds repository values for public hosts by putting a base URL, a fixed path and the caller's
 * text together. The Maven factories hand the joined URL straight to MavenRepository::apply, while
 * the Ivy ones close it with "/" and go through ivyLayoutAt. The factories do not depend on one
 * another and may be called in any order.
 */
#include "darezeva/repositories.h"

#include <string>

namespace darezeva {
namespace {

std::string join(std::string_view base, std::string_view path, std::string_view argument) {
  std::string out(base);
  out += path;
  out += argument;
  return out;
}

}  // namespace

std::shared_ptr<const maven::MavenRepository> Repositories::central() {
  return maven::MavenRepository::apply(join(kCentralBase, "/maven2", ""));
}

std::shared_ptr<const maven::MavenRepository> Repositories::apache(std::string_view name) {
  return maven::MavenRepository::apply(join(kApacheBase, "/content/repositories/", name));
}

std::shared_ptr<const maven::MavenRepository> Repositories::bintray(std::string_view id) {
  return maven::MavenRepository::apply(join(kBintrayBase, "/", id));
}

ivy::IvyRepository::Ptr Repositories::bintrayIvy(std::string_view id) {
  // The next line puts a slash back, so "a/b" and "a/b/" lead to the same prefix; only one is
  // taken off, and "a//" still ends in "//".
  if (id.ends_with('/')) id.remove_suffix(1);
  return ivyLayoutAt(join(kBintrayBase, "/", id) + "/");
}

std::shared_ptr<const maven::MavenRepository> Repositories::centralRepository(
    std::string_view name) {
  return maven::MavenRepository::apply(join(kSonatypeCentralBase, "/repository/", name));
}

std::shared_ptr<const maven::MavenRepository> Repositories::sbtMaven(std::string_view name) {
  return maven::MavenRepository::apply(join(kSbtBase, "/scalasbt/maven-", name));
}

ivy::IvyRepository::Ptr Repositories::sbtPlugin(std::string_view name) {
  return ivyLayoutAt(join(kSbtBase, "/scalasbt/sbt-plugin-", name) + "/");
}

std::shared_ptr<const maven::MavenRepository> Repositories::sonatype(std::string_view name) {
  return maven::MavenRepository::apply(join(kSonatypeBase, "/content/repositories/", name));
}

std::shared_ptr<const maven::MavenRepository> Repositories::sonatypeS01(std::string_view name) {
  return maven::MavenRepository::apply(join(kSonatypeS01Base, "/content/repositories/", name));
}

std::shared_ptr<const maven::MavenRepository> Repositories::typesafe(std::string_view name) {
  return maven::MavenRepository::apply(join(kTypesafeBase, "/typesafe/", name));
}

ivy::IvyRepository::Ptr Repositories::typesafeIvy(std::string_view name) {
  return ivyLayoutAt(join(kTypesafeBase, "/typesafe/ivy-", name) + "/");
}

ivy::IvyRepository::Ptr Repositories::ivyLayoutAt(std::string prefix) {
  // The layout follows the constant chunk directly, so a prefix without its closing "/" would run
  // into the layout's first element.
  return ivy::IvyRepository::apply(
      {.pattern = ivy::Pattern::Chunk::Const{std::move(prefix)} + ivy::Pattern::defaultLayout()});
}

}  // namespace darezeva
