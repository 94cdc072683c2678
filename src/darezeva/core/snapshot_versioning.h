// The snapshot metadata of one module version, as a Maven repository publishes it in the
// version folder's metadata file: the latest snapshot's time stamp and build number and
// the timestamped version of each published file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "darezeva/core/coordinates.h"
#include "darezeva/core/module.h"
#include "darezeva/util/date_time.h"
#include "darezeva/version/version.h"

namespace darezeva::core {

// Time stamps of repository metadata.
using DateTime = util::DateTime;

// One entry of the snapshot version list: the file of this classifier and extension is
// stored under the version value0.
class SnapshotVersion {
 public:
  SnapshotVersion(Classifier classifier, Extension extension, version::Version value0,
                  std::optional<DateTime> updated)
      : classifier_(std::move(classifier)),
        extension_(std::move(extension)),
        value0_(std::move(value0)),
        updated_(std::move(updated)) {}
  static SnapshotVersion apply(Classifier classifier, Extension extension, version::Version value0,
                               std::optional<DateTime> updated) {
    return SnapshotVersion(std::move(classifier), std::move(extension), std::move(value0),
                           std::move(updated));
  }

  const Classifier& classifier() const noexcept { return classifier_; }
  const Extension& extension() const noexcept { return extension_; }
  const version::Version& value0() const noexcept { return value0_; }
  const std::optional<DateTime>& updated() const noexcept { return updated_; }

  // 17/37 record hash over "SnapshotVersion" and the four fields; computed on every call.
  std::int32_t hashCode() const;
  // "SnapshotVersion(Classifier(sources), Extension(jar), Version(1.0-20240131.235959-3),
  // None)".
  std::string toString() const;
  friend bool operator==(const SnapshotVersion&, const SnapshotVersion&) noexcept = default;

 private:
  Classifier classifier_;
  Extension extension_;
  version::Version value0_;
  std::optional<DateTime> updated_;
};

// The snapshot metadata of the version version0 of a module. An immutable record; copies
// share the list of snapshot versions.
class SnapshotVersioning {
 public:
  SnapshotVersioning(Module module, version::Version version0, version::Version latest0,
                     version::Version release0, std::string timestamp,
                     std::optional<std::int32_t> buildNumber, std::optional<bool> localCopy,
                     std::optional<DateTime> lastUpdated,
                     std::vector<SnapshotVersion> snapshotVersions);
  static SnapshotVersioning apply(Module module, version::Version version0,
                                  version::Version latest0, version::Version release0,
                                  std::string timestamp, std::optional<std::int32_t> buildNumber,
                                  std::optional<bool> localCopy,
                                  std::optional<DateTime> lastUpdated,
                                  std::vector<SnapshotVersion> snapshotVersions);

  const Module& module() const noexcept { return module_; }
  const version::Version& version0() const noexcept { return version0_; }
  const version::Version& latest0() const noexcept { return latest0_; }
  const version::Version& release0() const noexcept { return release0_; }
  const std::string& timestamp() const noexcept { return timestamp_; }
  const std::optional<std::int32_t>& buildNumber() const noexcept { return buildNumber_; }
  const std::optional<bool>& localCopy() const noexcept { return localCopy_; }
  const std::optional<DateTime>& lastUpdated() const noexcept { return lastUpdated_; }
  const std::vector<SnapshotVersion>& snapshotVersions() const noexcept {
    return *snapshotVersions_;
  }

  // 17/37 record hash over "SnapshotVersioning" and the nine fields; computed on every
  // call.
  std::int32_t hashCode() const;
  // "SnapshotVersioning(org:name, Version(1.0-SNAPSHOT), ..., List(...))": the module as
  // its repr.
  std::string toString() const;
  friend bool operator==(const SnapshotVersioning& a, const SnapshotVersioning& b) noexcept;

 private:
  Module module_;
  version::Version version0_;
  version::Version latest0_;
  version::Version release0_;
  std::string timestamp_;
  std::optional<std::int32_t> buildNumber_;
  std::optional<bool> localCopy_;
  std::optional<DateTime> lastUpdated_;
  std::shared_ptr<const std::vector<SnapshotVersion>> snapshotVersions_;
};

std::ostream& operator<<(std::ostream& out, const SnapshotVersion& entry);
std::ostream& operator<<(std::ostream& out, const SnapshotVersioning& versioning);

}  // namespace darezeva::core
