// The readers of Maven documents given as node trees: module-level and version-level
// "maven-metadata.xml" files, and the lookups the tree readers share.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "darezeva/core/snapshot_versioning.h"
#include "darezeva/core/versions.h"
#include "darezeva/util/xml.h"
#include "darezeva/version/version.h"

namespace darezeva::maven {

// Pure functions of the nodes they are given; safe on any thread. Each path step takes the
// first child element of that name; texts are Xml::text's (the first text node,
// untrimmed).
class Pom {
 public:
  Pom() = delete;

  // The listing of a module-level metadata root: latest and release (the empty version
  // when missing), every versioning/versions/version that has a text (in order,
  // duplicates kept) and lastUpdated (parseDateTime). Errors, tested in this order:
  // "Organization not found" (no groupId text), "Name not found" (no artifactId text),
  // "Versioning info not found in metadata".
  [[nodiscard]] static std::expected<core::Versions, std::string> versions(
      const util::Xml::Node& root);

  // The snapshot metadata of a version-level metadata root: the module of groupId and
  // artifactId (untrimmed), readVersion of the root, latest, release, the snapshot's
  // timestamp (empty when missing), buildNumber (digits only; absent when empty, not all
  // digits or beyond 32 bits), localCopy ("true" / "false" exactly), lastUpdated, and the
  // snapshotVersions entries; without entries, one guessed entry when there is a build
  // number. Errors as for versions(); a groupId or artifactId holding "/" or "\" gives the
  // module factory's message.
  [[nodiscard]] static std::expected<core::SnapshotVersioning, std::string> snapshotVersioning(
      const util::Xml::Node& root);

  // One snapshotVersion element: classifier and extension (empty when missing), value (the
  // empty version when missing), updated (parseDateTime). Never an error.
  [[nodiscard]] static std::expected<core::SnapshotVersion, std::string> snapshotVersion(
      const util::Xml::Node& node);

  // The entry that stands for a snapshot's only build: classifier "*", extension "*", no
  // update time, and the value made of the version text without its last 8 UTF-16 units
  // (empty when it has 8 or fewer), the time stamp, "-" and the build number.
  [[nodiscard]] static core::SnapshotVersion guessedSnapshotVersion(std::string_view version,
                                                                    std::string_view timestamp,
                                                                    std::int32_t buildNumber);

  // The version of the element's first "version" child, with characters U+0020 and below
  // trimmed from both ends; the empty version when there is none. Never fails.
  [[nodiscard]] static version::Version readVersion(const util::Xml::Node& node);
};

}  // namespace darezeva::maven
