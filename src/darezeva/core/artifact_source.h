// Where the files of a found project come from: the repository that served it, asked for
// the (publication, artifact) pairs of a dependency on that project.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/coordinates.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/project.h"
#include "darezeva/core/publication.h"
#include "darezeva/core/variant_selector.h"
#include "darezeva/util/artifact.h"

namespace darezeva::core {

// An immutable value shared between threads; implementations are records with
// structural equality and a printed form. Sources are always held by std::shared_ptr,
// since the lookups that find a project hand out a shared reference to their source.
class ArtifactSource : public std::enable_shared_from_this<ArtifactSource> {
 public:
  class ModuleBased;
  using Artifacts = std::vector<std::pair<Publication, util::Artifact>>;

  virtual ~ArtifactSource() = default;

  // The files this source lists for `dependency` on `project`, restricted to the
  // classifiers when some are requested. Never blocks; safe from any thread.
  [[nodiscard]] virtual Artifacts artifacts(
      const Dependency& dependency, const Project& project,
      const std::optional<std::vector<Classifier>>& classifiers) const = 0;

  // Structural equality with another source (false for a source of another kind).
  [[nodiscard]] virtual bool equals(const ArtifactSource& other) const = 0;
  // The record's printed form.
  [[nodiscard]] virtual std::string toString() const = 0;

  friend bool operator==(const ArtifactSource& a, const ArtifactSource& b) {
    return &a == &b || a.equals(b);
  }

 protected:
  ArtifactSource() = default;
  ArtifactSource(const ArtifactSource&) = default;
  ArtifactSource& operator=(const ArtifactSource&) = default;
};

// A source that also lists the files of the variants of projects read from module
// metadata.
class ArtifactSource::ModuleBased : public virtual ArtifactSource {
 public:
  using VariantArtifacts = std::vector<std::pair<VariantPublication, util::Artifact>>;

  // The files of the variant or variants of `project` that the dependency's attribute
  // selector, combined with `attributes` (a default when absent), selects; empty when the
  // selector is configuration based or the project has no variants. A failed selection
  // raises its error::VariantError when `attributes` is absent and gives no files when it
  // is present.
  [[nodiscard]] virtual VariantArtifacts moduleArtifacts(
      const Dependency& dependency, const Project& project,
      const std::optional<VariantSelector::AttributesBased>& attributes) const = 0;
};

}  // namespace darezeva::core
