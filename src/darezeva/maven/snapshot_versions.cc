// Snapshot versions of Maven repositories: the snapshot test, base versions, the version
// folder's metadata and the lookup under a timestamped value.
#include <cctype>
#include <utility>

#include "darezeva/core/compatibility/xml_parse_dom.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/maven/pom.h"

namespace darezeva::maven {

using core::Module;
using core::Project;
using version::Version;
using Ext = core::Repository::ArtifactExtensions;

namespace {

// The explicit range accepts ASCII digits only and, unlike std::isdigit, has no undefined case for
// negative char values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An empty text counts as all digits, so a caller that needs at least one digit must check the
// length itself, as timestampedBase does for the build number.
bool allDigits(std::string_view text) {
  for (const char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// The base of a whole-text match of "(.*-)?DDDDDDDD.TTTTTT-N+": the text before the
// date (empty or ending with "-"), or none when the text does not match. The build
// number follows the last "-", so the split is unique and the group greedy.
std::optional<std::string_view> timestampedBase(std::string_view text) {
  // In "1.0-20240102.030405-7" the last dash is at index 19, so the stamp starts at 19 - 15 = 4
  // and the base is "1.0-".
  const std::size_t dash = text.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == text.size()) return std::nullopt;
  if (!allDigits(text.substr(dash + 1))) return std::nullopt;
  // The stamp takes 8 digits, a dot and 6 digits, 15 characters in all. With fewer before the
  // dash, the unsigned subtraction below would wrap around.
  if (dash < 15) return std::nullopt;
  const std::size_t start = dash - 15;
  const std::string_view stamp = text.substr(start, 15);
  if (!allDigits(stamp.substr(0, 8)) || stamp[8] != '.' || !allDigits(stamp.substr(9, 6))) {
    return std::nullopt;
  }
  const std::string_view base = text.substr(0, start);
  // "x20240102.030405-7" is refused here because its base "x" lacks the closing dash, while a bare
  // "20240102.030405-7" passes with an empty base.
  if (!base.empty() && !base.ends_with("-")) return std::nullopt;
  // The result is a view into the argument's characters and is valid only as long as they are.
  return base;
}

template <class A>
util::EitherT<std::string, A> failed(std::string message) {
  using Result = typename util::EitherT<std::string, A>::Result;
  // Lifts a plain error message into the asynchronous result type, so that lookups can give up
  // without fetching anything.
  return util::EitherT<std::string, A>::FromEither::apply(
      Result(std::unexpect, std::move(message)));
}

}  // namespace

// The suffix test is case-sensitive and needs no dash, so a bare "SNAPSHOT" counts too. A
// timestamped value such as "1.0-20240102.030405-7" also counts.
bool MavenRepositoryInternal::isSnapshot(const Version& version) {
  return version.repr().ends_with("SNAPSHOT") || timestampedBase(version.repr()).has_value();
}

std::string MavenRepositoryInternal::toBaseVersion(const Version& version) {
  // The base keeps its closing dash, so "1.0-20240102.030405-7" becomes "1.0-SNAPSHOT" without one
  // being added, and an empty base gives "SNAPSHOT". Other versions come back unchanged.
  if (const std::optional<std::string_view> base = timestampedBase(version.repr())) {
    return std::string(*base) + "SNAPSHOT";
  }
  return version.repr();
}

std::optional<Version> MavenRepositoryInternal::mavenVersioning(
    const core::SnapshotVersioning& versioning, const core::Classifier& classifier,
    const core::Extension& extension) {
  // Entries are tried in their listed order and the first match decides. A "*" in an entry stands
  // for whatever classifier or extension is asked for, so an early wildcard entry hides a more
  // exact later one.
  for (const core::SnapshotVersion& entry : versioning.snapshotVersions()) {
    const bool classifierMatches =
        entry.classifier() == classifier || entry.classifier().value() == "*";
    const bool extensionMatches =
        entry.extension() == extension || entry.extension().value() == "*";
    if (!classifierMatches || !extensionMatches) continue;
    // An empty version in the first matching entry ends the search with nothing; later entries are
    // not consulted.
    if (entry.value0().repr().empty()) return std::nullopt;
    return entry.value0();
  }
  return std::nullopt;
}

// Returns the reason to refuse a value, or nothing when it may be used. "." and ".." are refused
// only as the whole value, so dots inside a version such as "1.0" pass.
std::optional<std::string> MavenRepositoryInternal::snapshotValueRefusal(std::string_view value) {
  if (value == "." || value == "..") return "Invalid snapshot value \"" + std::string(value) + "\"";
  for (const char c : value) {
    if (c == '/' || c == '\\' || c == '?' || c == '#') {
      return "Invalid snapshot value \"" + std::string(value) + "\": it holds '" + c + "'";
    }
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
    // count as control characters. The message leaves the value out, so the control character
    // isn't printed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return std::string("Invalid snapshot value: it holds a control character");
    }
  }
  return std::nullopt;
}

util::Either<std::string, util::Artifact> MavenRepositoryInternal::actualSnapshotVersioningArtifact(
    const Module& module, const Version& version) const {
  // The metadata lies in the folder of the version as requested, beside that version's files, so
  // the lookup needs no timestamp yet.
  Path path = moduleVersionPath(module, version);
  path.push_back("maven-metadata.xml");
  const util::Either<std::string, std::string> url = checkedUrlFor(path);
  if (!url) return std::unexpected(url.error());
  return Ext::withDefaultSignature(
      Ext::withDefaultChecksums(util::Artifact::apply(*url, {}, {}, true, false, authentication_)));
}

MavenRepositoryInternal::Lookup<core::SnapshotVersioning>
MavenRepositoryInternal::snapshotVersioning(const Module& module, const Version& version,
                                            const Fetch& fetch) const {
  const util::Either<std::string, util::Artifact> artifact =
      actualSnapshotVersioningArtifact(module, version);
  if (!artifact) return failed<core::SnapshotVersioning>(artifact.error());
  // The continuation turns the fetched text into a versioning. Unparsable XML, a root other than
  // "metadata" and an unreadable versioning each end the lookup with their own message.
  return fetch(*artifact).flatMap([](const std::string& content) {
    using Result = Lookup<core::SnapshotVersioning>::Result;
    const auto finish = [](Result result) {
      return Lookup<core::SnapshotVersioning>::FromEither::apply(std::move(result));
    };
    const util::Either<std::string, util::Xml::NodePtr> root =
        core::compatibility::xmlParseDom(content);
    if (!root) return finish(Result(std::unexpect, root.error()));
    if ((*root)->label() != "metadata") return finish(Result(std::unexpect, "Metadata not found"));
    util::Either<std::string, core::SnapshotVersioning> versioning =
        Pom::snapshotVersioning(**root);
    if (!versioning) return finish(Result(std::unexpect, versioning.error()));
    return finish(Result(std::move(*versioning)));
  });
}

MavenRepositoryInternal::Lookup<Project> MavenRepositoryInternal::withSnapshotVersioning(
    const Module& module, const Version& version, const Fetch& fetch) const {
  // The lambda captures copies of this repository, the module, the version and the fetch function,
  // so it stays valid if it runs after this call has returned.
  return snapshotVersioning(module, version, fetch)
      .flatMap([self = *this, module, version, fetch](const core::SnapshotVersioning& versioning) {
        // With an empty classifier, the jar entry is preferred, then pom, then the empty
        // extension. A metadata listing only a pom entry therefore gets its value on the second
        // try, and an entry with "*" for both is already taken on the first.
        std::optional<Version> value =
            mavenVersioning(versioning, core::Classifier::empty(), core::Extension::jar());
        if (!value) {
          value = mavenVersioning(versioning, core::Classifier::empty(), core::Extension::pom());
        }
        if (!value) {
          value = mavenVersioning(versioning, core::Classifier::empty(), core::Extension::empty());
        }
        if (!value) return failed<Project>("No snapshot versioning value found");
        // The value comes from fetched metadata, so it is checked before findVersioning receives
        // it.
        if (std::optional<std::string> refusal = snapshotValueRefusal(value->repr())) {
          return failed<Project>(*refusal);
        }
        // Both the requested version and the resolved value are passed on, and the versioning is
        // attached to the project that is found.
        return self.findVersioning(module, version, value, fetch)
            .map([versioning](const Project& project) {
              return project.withSnapshotVersioning(versioning);
            });
      });
}

}  // namespace darezeva::maven
