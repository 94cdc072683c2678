/*
 * Matches a repository string against fixed names and prefixes in turn; the first match decides,
 * and a text that matches none becomes the root of a Maven repository. The "ivy:" form passes on
 * the error of the pattern parser.
 */
#include "darezeva/internal/shared_repository_parser.h"

#include <optional>

#include "darezeva/ivy/ivy_repository.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/repositories.h"

namespace darezeva::internal {
namespace {

using Result = util::Either<std::string, SharedRepositoryParser::RepositoryPtr>;

// Joins the two texts as they are, so `path` must be empty or bring its own leading "/".
std::shared_ptr<const maven::MavenRepository> mavenAt(std::string_view base,
                                                      std::string_view path) {
  return maven::MavenRepository::apply(std::string(base) + std::string(path));
}

// The rest of `text` after `prefix`, when it begins with it.
std::optional<std::string_view> after(std::string_view text, std::string_view prefix) {
  // Absent differs from empty: "central:" still matches its prefix, with an empty rest. The view
  // points into `text` and must not outlive it.
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

Result ivyRepository(std::string_view rest) {
  const std::size_t bar = rest.find('|');
  // Without a bar this is the whole text. Only the first bar splits: "a|b|c" gives the artifact
  // pattern "a" and the metadata pattern "b|c".
  const std::string_view artifacts = rest.substr(0, bar);
  std::optional<std::string> metadata;
  // A trailing bar gives a metadata pattern that is present but empty, unlike no bar at all.
  if (bar != std::string_view::npos) metadata = std::string(rest.substr(bar + 1));
  auto parsed = ivy::IvyRepository::parse(artifacts, {.metadataPatternOpt = std::move(metadata)});
  if (!parsed) return std::unexpected(std::move(parsed).error());
  return Result(*parsed);
}

}  // namespace

Result SharedRepositoryParser::repository(std::string_view text) {
  using R = Repositories;
  if (text == "central") return Result(R::central());
  if (const auto rest = after(text, "central:")) return Result(R::centralRepository(*rest));
  if (const auto rest = after(text, "sonatype:")) return Result(R::sonatype(*rest));
  if (const auto rest = after(text, "sonatype-s01:")) return Result(R::sonatypeS01(*rest));
  if (const auto rest = after(text, "bintray:")) {
    if (rest->find('/') != std::string_view::npos) return Result(R::bintray(*rest));
    // A lone owner gets the repository name "maven": "bintray:foo" becomes "foo/maven", while
    // "bintray:foo/bar" stays "foo/bar".
    return Result(R::bintray(std::string(*rest) + "/maven"));
  }
  if (const auto rest = after(text, "bintray-ivy:")) return Result(R::bintrayIvy(*rest));
  // Must come before "typesafe:", which would also match and treat "ivy-releases" as a Maven
  // repository name.
  if (const auto rest = after(text, "typesafe:ivy-")) return Result(R::typesafeIvy(*rest));
  if (const auto rest = after(text, "typesafe:")) return Result(R::typesafe(*rest));
  if (const auto rest = after(text, "sbt-maven:")) return Result(R::sbtMaven(*rest));
  if (const auto rest = after(text, "sbt-plugin:")) return Result(R::sbtPlugin(*rest));
  if (text == "scala-integration" || text == "scala-nightlies") {
    return Result(mavenAt(R::kScalaIntegrationBase, "/artifactory/scala-integration"));
  }
  if (const auto rest = after(text, "ivy:")) return ivyRepository(*rest);
  if (text == "jitpack") return Result(mavenAt(R::kJitpackBase, ""));
  if (text == "clojars") return Result(mavenAt(R::kClojarsBase, ""));
  if (text == "jcenter") return Result(mavenAt(R::kJcenterBase, ""));
  if (text == "google") return Result(mavenAt(R::kGoogleBase, ""));
  if (text == "gcs") return Result(mavenAt(R::kGcsBase, "/maven2"));
  if (text == "gcs-eu") return Result(mavenAt(R::kGcsEuBase, "/maven2"));
  if (text == "gcs-asia") return Result(mavenAt(R::kGcsAsiaBase, "/maven2"));
  if (const auto rest = after(text, "apache:")) return Result(R::apache(*rest));
  // A misspelled name ends up here too; whether the text is a usable location is decided by
  // `PlatformRepositoryParser::checkLocation`.
  return Result(maven::MavenRepository::apply(text));
}

}  // namespace darezeva::internal
