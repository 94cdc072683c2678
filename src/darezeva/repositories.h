// The well-known public repositories, built by name, and the hosts behind them. Every
// operation builds a new, equal repository value on each call and keeps no state; the
// argument is used as given (not trimmed, not escaped, and may be empty).
#pragma once

#include <memory>
#include <string_view>

#include "darezeva/ivy/ivy_repository.h"
#include "darezeva/maven/maven_repository.h"

namespace darezeva {

struct Repositories {
  // The base URLs (scheme and host, no trailing "/") of the outside repositories.
  static constexpr std::string_view kCentralBase = "https://repo1.maven.org";
  static constexpr std::string_view kApacheBase = "https://repository.apache.org";
  static constexpr std::string_view kBintrayBase = "https://dl.bintray.com";
  static constexpr std::string_view kSonatypeCentralBase = "https://central.sonatype.com";
  static constexpr std::string_view kSbtBase = "https://repo.scala-sbt.org";
  static constexpr std::string_view kSonatypeBase = "https://oss.sonatype.org";
  static constexpr std::string_view kSonatypeS01Base = "https://s01.oss.sonatype.org";
  static constexpr std::string_view kTypesafeBase = "https://repo.typesafe.com";
  static constexpr std::string_view kScalaIntegrationBase = "https://scala-ci.typesafe.com";
  static constexpr std::string_view kJitpackBase = "https://jitpack.io";
  static constexpr std::string_view kClojarsBase = "https://repo.clojars.org";
  static constexpr std::string_view kJcenterBase = "https://jcenter.bintray.com";
  static constexpr std::string_view kGoogleBase = "https://maven.google.com";
  static constexpr std::string_view kGcsBase =
      "https://maven-central.storage-download.googleapis.com";
  static constexpr std::string_view kGcsEuBase =
      "https://maven-central-eu.storage-download.googleapis.com";
  static constexpr std::string_view kGcsAsiaBase =
      "https://maven-central-asia.storage-download.googleapis.com";

  // The Maven Central repository: kCentralBase + "/maven2".
  [[nodiscard]] static std::shared_ptr<const maven::MavenRepository> central();

  // kApacheBase + "/content/repositories/" + name.
  [[nodiscard]] static std::shared_ptr<const maven::MavenRepository> apache(std::string_view name);
  // kBintrayBase + "/" + id.
  [[nodiscard]] static std::shared_ptr<const maven::MavenRepository> bintray(std::string_view id);
  // The Ivy layout under kBintrayBase + "/" + id (one trailing "/" removed) + "/".
  [[nodiscard]] static ivy::IvyRepository::Ptr bintrayIvy(std::string_view id);
  // kSonatypeCentralBase + "/repository/" + name.
  [[nodiscard]] static std::shared_ptr<const maven::MavenRepository> centralRepository(
      std::string_view name);
  // kSbtBase + "/scalasbt/maven-" + name.
  [[nodiscard]] static std::shared_ptr<const maven::MavenRepository> sbtMaven(
      std::string_view name);
  // The Ivy layout under kSbtBase + "/scalasbt/sbt-plugin-" + name + "/".
  [[nodiscard]] static ivy::IvyRepository::Ptr sbtPlugin(std::string_view name);
  // kSonatypeBase + "/content/repositories/" + name.
  [[nodiscard]] static std::shared_ptr<const maven::MavenRepository> sonatype(
      std::string_view name);
  // kSonatypeS01Base + "/content/repositories/" + name.
  [[nodiscard]] static std::shared_ptr<const maven::MavenRepository> sonatypeS01(
      std::string_view name);
  // kTypesafeBase + "/typesafe/" + name.
  [[nodiscard]] static std::shared_ptr<const maven::MavenRepository> typesafe(
      std::string_view name);
  // The Ivy layout under kTypesafeBase + "/typesafe/ivy-" + name + "/".
  [[nodiscard]] static ivy::IvyRepository::Ptr typesafeIvy(std::string_view name);

  // The default Ivy layout behind the constant `prefix`: no metadata pattern, no changing
  // flag, checksums, signatures and artifacts on, info attributes kept, no credentials,
  // versionsCheckHasModule set.
  [[nodiscard]] static ivy::IvyRepository::Ptr ivyLayoutAt(std::string prefix);
};

}  // namespace darezeva
