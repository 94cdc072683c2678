/*
 * Turns a module and a version into checked URLs, has the caller's fetch function read the
 * descriptor behind them, and parses its text into a project. A lookup runs from find through
 * findVersioning to fetchArtifactForModuleName, which builds the URLs with checkedUrlFor and hands
 * the content to parsePom or to the module reader. Errors travel as text on the left side of a
 * lookup, so a later step can replace or join them. MavenRepository is the shared value around
 * this: it passes its settings to a MavenRepositoryInternal, forwards the lookups to it, and is
 * copied, not changed, when a setting differs.
 */
#include "darezeva/maven/maven_repository.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/compatibility/xml_parse_error.h"
#include "darezeva/core/compatibility/xml_parse_sax.h"
#include "darezeva/core/validation.h"
#include "darezeva/maven/pom.h"
#include "darezeva/maven/pom_parser.h"
#include "darezeva/util/path_segment.h"
#include "platform/file_uri.h"
#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/uri.h"
#include "platform/url.h"

namespace darezeva::maven {

using core::Module;
using core::Project;
using version::Version;
using Ext = core::Repository::ArtifactExtensions;

namespace {

// Lifts a result that is already at hand into the lookup type, so that a refused URL or a parsed
// text can be returned where the result of a fetch is expected.
template <class A>
util::EitherT<std::string, A> finished(util::Either<std::string, A> result) {
  using Result = typename util::EitherT<std::string, A>::Result;
  if (result) return util::EitherT<std::string, A>::FromEither::apply(Result(std::move(*result)));
  return util::EitherT<std::string, A>::FromEither::apply(
      std::unexpected(std::move(result.error())));
}

// The local path a "file:" URL names, its escapes decoded as the file fetch decodes
// them, lexically normalised; none when it names no local path.
std::optional<std::filesystem::path> filePathOf(std::string_view url) {
  try {
    // Normalising works on the text alone: "/repo/a/../b" becomes "/repo/b" without a look at the
    // disk, so the file need not exist.
    return platform::pathOfFileUri(url).lexically_normal();
  } catch (const std::invalid_argument&) {
    // Only std::invalid_argument becomes "none"; any other exception goes on to the caller.
    return std::nullopt;
  }
}

bool isFileUrl(std::string_view url) {
  return url.size() >= 5 && (url.substr(0, 5) == "file:" || url.substr(0, 5) == "FILE:");
}

// A path element of letters, digits, "-", ".", "_" and "~", not of dots alone: in a URI
// path it stands for itself, with nothing to decode, and names one entry of its folder.
bool isPlainElement(std::string_view element) {
  bool dotsOnly = true;
  for (const char c : element) {
    if (!platform::isPlainUriCharacter(c)) return false;
    // Stays true while each character so far is a dot: ".." ends true and is not plain, "..a" ends
    // false and is.
    dotsOnly = dotsOnly && c == '.';
  }
  return !element.empty() && !dotsOnly;
}

}  // namespace

// localBase_ is missing from this list because its initialiser in the class works it out from
// root_; root_ must stay declared before it, as members are initialised in order of declaration.
MavenRepositoryInternal::MavenRepositoryInternal(std::string root,
                                                 std::optional<util::Authentication> authentication,
                                                 std::optional<bool> changing, bool checkModule,
                                                 FolderPageReader folderPageReader,
                                                 ModuleReader moduleReader)
    : root_(std::move(root)),
      authentication_(std::move(authentication)),
      changing_(changing),
      checkModule_(checkModule),
      folderPageReader_(std::move(folderPageReader)),
      moduleReader_(std::move(moduleReader)) {}

// The table is a function-local static: the first call builds it while concurrent callers wait,
// and later calls return the same reference.
const Project::Configurations& MavenRepositoryInternal::defaultConfigurations() {
  static const Project::Configurations kConfigurations = {
      {core::Configuration::compile(), {}},
      {core::Configuration::runtime(), {core::Configuration::compile()}},
      {core::Configuration::default_(), {core::Configuration::runtime()}},
      {core::Configuration::test(), {core::Configuration::runtime()}},
  };
  return kConfigurations;
}

MavenRepositoryInternal::Path MavenRepositoryInternal::modulePath(const Module& module) {
  Path path;
  const std::string& organization = module.organization().value();
  std::size_t start = 0;
  // Cuts at each dot: "org.example" gives "org" and "example", ".a" gives an empty piece and "a",
  // and an empty organization gives one empty piece.
  while (true) {
    const std::size_t dot = organization.find('.', start);
    // Without a further dot, npos is passed as the length, which makes substr take the rest of the
    // text.
    path.push_back(organization.substr(start, dot == std::string::npos ? dot : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // A regular-expression split drops the empty pieces at the end (all of them for a
  // text of dots only), but keeps a lone empty text as one piece.
  while (path.size() > 1 && path.back().empty()) path.pop_back();
  // Tells two cases apart that both end as one empty piece: an organization such as ".." loses it,
  // leaving the name alone, while an empty organization keeps it and gives an empty piece followed
  // by the name.
  if (path.size() == 1 && path.back().empty() && !organization.empty()) path.clear();
  path.push_back(module.name().value());
  return path;
}

MavenRepositoryInternal::Path MavenRepositoryInternal::moduleVersionPath(const Module& module,
                                                                         const Version& version) {
  Path path = modulePath(module);
  // The folder comes from the base version, so a timestamped snapshot is looked up in the folder
  // it shares with the other builds of that base; the file name is made elsewhere and keeps the
  // timestamp.
  path.push_back(toBaseVersion(version));
  return path;
}

// With root "R" and the path "org", "lib", the file form gives "R/org/lib" and the folder form
// "R/org/lib/"; an empty path gives "R/" in both.
std::string MavenRepositoryInternal::urlFor(const Path& path, bool isDir) const {
  std::string url = root_ + "/";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!isDir && i > 0) url += '/';
    url += path[i];
    if (isDir) url += '/';
  }
  return url;
}

std::optional<std::string> MavenRepositoryInternal::pathElementRefusal(std::string_view element) {
  const util::SegmentKind kind = util::segmentKindOf(element);
  if (kind == util::SegmentKind::kCurrent || kind == util::SegmentKind::kParent) {
    return "Invalid path element \"" + std::string(element) + "\"";
  }
  for (std::size_t i = 0; i < element.size(); ++i) {
    // A length of zero means no separator at this position; otherwise it tells how much to quote,
    // so an escaped one such as "%2f" appears whole in the message.
    if (const std::size_t length = util::pathSeparatorAt(element, i)) {
      return "Invalid path element \"" + std::string(element) + "\": it holds '" +
             std::string(element.substr(i, length)) + "'";
    }
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, so below
    // 0x20, and pass for a control character. The message does not quote the element, which would
    // carry the control character into it.
    if (static_cast<unsigned char>(element[i]) < 0x20 || element[i] == 0x7f) {
      return std::string("Invalid path element: it holds a control character");
    }
  }
  return std::nullopt;
}

std::optional<std::string> MavenRepositoryInternal::localBaseOf(const std::string& root) {
  if (!isFileUrl(root)) return std::nullopt;
  // A process makes the records of the same few roots again and again (one per resolve
  // request): the base of the root last worked out is kept (never destroyed: records may
  // be made from other static destructors).
  struct Last {
    std::mutex mutex;
    std::optional<std::pair<std::string, std::optional<std::string>>> entry;
  };
  static Last* const last = new Last();
  {
    // The lock is held for the comparison and again for the store, not while the path is worked
    // out. Two threads may thus compute the same base, which is harmless as both store an equal
    // value.
    const std::lock_guard lock(last->mutex);
    if (last->entry && last->entry->first == root) return last->entry->second;
  }
  // The added "/" makes the base end at a folder boundary, which the prefix test in checkedUrlFor
  // builds on.
  const std::optional<std::filesystem::path> path = filePathOf(root + "/");
  std::optional<std::string> base;
  if (path) base = path->string();
  const std::lock_guard lock(last->mutex);
  // A root that names no local path is stored as well, with an empty base, so that its failed
  // decoding is not repeated for the next record.
  last->entry.emplace(root, base);
  return base;
}

util::Either<std::string, std::string> MavenRepositoryInternal::checkedUrlFor(const Path& path,
                                                                              bool isDir) const {
  // A plain element is no dot segment and holds neither a separator, an escape nor a
  // control character: no element of a path of plain ones is refused.
  const bool plain = std::all_of(path.begin(), path.end(), isPlainElement);
  if (!plain) {
    // The first refused element decides the error. The root is added to the text so that errors
    // collected from several repositories can be told apart.
    for (const std::string& element : path) {
      if (std::optional<std::string> refusal = pathElementRefusal(element)) {
        return std::unexpected(*refusal + " in " + root_);
      }
    }
  }
  std::string url = urlFor(path, isDir);
  if (isFileUrl(root_)) {
    // Below a local root, plain elements lead neither out of it nor out of the URI
    // syntax, so the URL stands as built; the decoding below is for the others.
    if (localBase_ && plain) return url;
    const std::optional<std::filesystem::path> target = filePathOf(url);
    // Without a base or a target there is nothing to compare, so the URL is refused, not returned
    // unchecked. A "file:" root that names no local path therefore fails for every path.
    if (!localBase_ || !target) return std::unexpected("Not a local file URL: " + url);
    const std::string& baseText = *localBase_;
    const std::string targetText = target->string();
    // The match must end at a folder boundary. With the base "/repo/", the target
    // "/repo/org/a.pom" passes, while "/repo2/a.pom" differs at the sixth character and fails. The
    // last two alternatives serve a base without a trailing "/": the target must then equal it or
    // go on with "/".
    const bool under = targetText.size() >= baseText.size() &&
                       targetText.compare(0, baseText.size(), baseText) == 0 &&
                       (baseText.ends_with("/") || targetText.size() == baseText.size() ||
                        targetText[baseText.size()] == '/');
    if (!under) return std::unexpected("Path outside the repository " + root_ + ": " + url);
  }
  return url;
}

util::Artifact MavenRepositoryInternal::projectArtifact(const std::string& url,
                                                        const Version& version) const {
  // An explicit setting wins over the form of the version: with false, even a snapshot's
  // descriptor is not changing. Only an unset field leaves the choice to isSnapshot.
  const bool changing = changing_.value_or(isSnapshot(version));
  return Ext::signedWithDefaultChecksums(url, changing, authentication_);
}

util::Either<std::string, Project> MavenRepositoryInternal::parsePom(std::string_view content) {
  // Declared outside the try block so that it outlives it. The empty error is a placeholder that
  // is never returned: each handler returns its own text, and a normal end has assigned a new
  // value.
  util::Either<std::string, Project> project = std::unexpected(std::string());
  // What the XML parser and the POM reader raise for a document they cannot read is an
  // error of this lookup only, so that the next repository is tried.
  try {
    PomParser parser;
    core::compatibility::xmlParseSax(content, parser);
    // The state gathered from the XML events is given up here, so the parser must not be used
    // after this line.
    project = std::move(parser.state()).project();
  } catch (const core::compatibility::XmlParseError& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const PomParser::MissingValueError& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const core::AssertionError& e) {
    return std::unexpected(std::string(e.what()));
  }
  // An error given back as a value, not raised, is passed on with its own text; only a project
  // that was read goes on to post-processing.
  if (!project) return project;
  return postProcessProject(*project);
}

Project MavenRepositoryInternal::postProcessProject(const Project& project) {
  const core::Configuration& optional = core::Configuration::optional();
  // Never destroyed: pool threads may read POMs while the static destructors run.
  static const auto* const kFrom = new std::vector<core::Configuration>{
      core::Configuration::default_(), core::Configuration::empty()};
  // The configurations come out the same for every POM: made once and shared.
  static const auto* const kConfigurations = new std::shared_ptr<const Project::Configurations>(
      std::make_shared<const Project::Configurations>(
          Pom::withOptionalConfiguration(defaultConfigurations(), *kFrom, optional)));
  const Project configured = project.withConfigurations(*kConfigurations);
  // The copies are made from the entries of the project as parsed. No value means that there is
  // nothing to add, and the project then differs only in its configurations.
  std::optional<Project::DependencyEntries> dependencies =
      Pom::withOptionalCopies(project.dependencies0(), *kFrom, optional);
  return dependencies ? configured.withDependencies0(std::move(*dependencies)) : configured;
}

MavenRepositoryInternal::Lookup<Project> MavenRepositoryInternal::pomProjectTask(
    const util::Artifact& pom, const Fetch& fetch) const {
  // The step captures nothing and parsePom is static, so it can run after this object is gone. A
  // failed fetch skips it and keeps the fetch error.
  return fetch(pom).flatMap([](const std::string& content) { return finished(parsePom(content)); });
}

// Without checkModule_ this is a single POM lookup. With it, the Gradle module file is tried
// first, and the POM is fetched only when that attempt fails.
MavenRepositoryInternal::Lookup<Project> MavenRepositoryInternal::fetchArtifactForModuleName(
    const Module& module, const core::ModuleName& moduleName, const Version& version,
    const std::optional<Version>& snapshotValue, const Fetch& fetch) const {
  // The file's name is put after the version's folder for each URL, and taken off
  // again: the folder's elements are not copied for each.
  Path path = moduleVersionPath(module, version);
  // The folder follows the requested version, the file name the snapshot value if there is one:
  // module "lib" at "1.0-SNAPSHOT" with the value "1.0-D.T-3" reads
  // "1.0-SNAPSHOT/lib-1.0-D.T-3.pom".
  const std::string& fileVersion = snapshotValue ? snapshotValue->repr() : version.repr();
  const auto urlOf = [&](std::string_view extension) {
    // The whole file name is one path element, so a "/" within the module name or the version is
    // refused by the check and cannot open another folder level.
    path.push_back(moduleName.value() + "-" + fileVersion + "." + std::string(extension));
    util::Either<std::string, std::string> url = checkedUrlFor(path);
    path.pop_back();
    return url;
  };
  const util::Either<std::string, std::string> pomUrl = urlOf("pom");
  // A refused URL ends the lookup here, before fetch is called.
  if (!pomUrl) return finished<Project>(std::unexpected(pomUrl.error()));
  const util::Artifact basePom = projectArtifact(*pomUrl, version);
  if (!checkModule_) return pomProjectTask(basePom, fetch);

  const util::Either<std::string, std::string> moduleUrl = urlOf("module");
  if (!moduleUrl) return finished<Project>(std::unexpected(moduleUrl.error()));
  const util::Artifact baseModule = projectArtifact(*moduleUrl, version);
  const util::Artifact moduleArtifact =
      baseModule.withExtra({{"cache-errors", util::Artifact::apply("")}});
  // The POM refers to baseModule, not to moduleArtifact, so the artifact under "check" does not
  // carry the "cache-errors" extra.
  const util::Artifact pom = basePom.withExtra({{"check", baseModule}});
  const std::string url = *moduleUrl;
  const std::string versionText = version.repr();
  // The steps chained here may run after this method has returned, so they capture copies of the
  // reader, the texts and the fetch function, never references to locals.
  return fetch(moduleArtifact)
      .flatMap([reader = moduleReader_, module, versionText, url](const std::string& content) {
        // Calling an empty std::function would throw; a missing reader gives an error text
        // instead, which leads on to the POM like any other module error.
        util::Either<std::string, Project> project =
            reader ? reader(module, versionText, content, url)
                   : std::unexpected("Gradle module metadata is not available: " + url);
        // The caller asked for this module, so the project is returned under it even when the
        // reader's project names another.
        if (project && !(project->module() == module)) project = project->withModule(module);
        return finished(std::move(project));
      })
      .leftFlatMap([self = *this, pom, fetch](const std::string& moduleError) {
        // Reached both when the module file cannot be fetched and when it cannot be read. If the
        // POM succeeds, the module error is dropped; if it fails too, both texts are kept, the
        // module's first.
        return self.pomProjectTask(pom, fetch).leftMap([moduleError](const std::string& pomError) {
          return moduleError + "\n" + pomError;
        });
      });
}

MavenRepositoryInternal::Lookup<Project> MavenRepositoryInternal::findVersioning(
    const Module& module, const Version& version, const std::optional<Version>& snapshotValue,
    const Fetch& fetch) const {
  return fetchArtifactForModuleName(module, module.name(), version, snapshotValue, fetch)
      .map([version](const Project& project) {
        // The comparison is with the requested version, not with the snapshot value: a file read
        // under "1.0-D.T-3" whose POM says "1.0-SNAPSHOT" matches a request for "1.0-SNAPSHOT" and
        // is returned as it is.
        if (project.version0() == version) return project;
        return project.withActualVersionOpt0(version);
      });
}

MavenRepositoryInternal::Lookup<Project> MavenRepositoryInternal::find(const Module& module,
                                                                       const Version& version,
                                                                       const Fetch& fetch) const {
  Lookup<Project> plain = findVersioning(module, version, std::nullopt, fetch);
  // For a version that is no snapshot the plain result is final. For a snapshot the second attempt
  // hangs on the error side, so the folder's metadata is not read when the plain file was found.
  if (!isSnapshot(version)) return plain;
  return plain.leftFlatMap([self = *this, module, version, fetch](const std::string& plainError) {
    return self.withSnapshotVersioning(module, version, fetch)
        .leftMap([plainError](const std::string&) { return plainError; });
  });
}

// The repository value.

MavenRepository::MavenRepository(std::string root,
                                 std::optional<util::Authentication> authentication,
                                 std::optional<bool> changing, bool versionsCheckHasModule,
                                 bool checkModule, FolderPageReader folderPageReader,
                                 ModuleReader moduleReader)
    : root_(std::move(root)),
      authentication_(std::move(authentication)),
      changing_(changing),
      versionsCheckHasModule_(versionsCheckHasModule),
      checkModule_(checkModule),
      folderPageReader_(std::move(folderPageReader)),
      moduleReader_(std::move(moduleReader)),
      internal_(root_, authentication_, changing_, checkModule_, folderPageReader_, moduleReader_) {
}

std::shared_ptr<const MavenRepository> MavenRepository::apply(std::string_view root) {
  std::string actualRoot(root);
  // urlFor adds its own "/", so a root "R/" would otherwise give "R//org". Only one is removed:
  // "R//" becomes "R/".
  if (actualRoot.ends_with("/")) actualRoot.pop_back();
  return apply(std::move(actualRoot), std::nullopt, std::nullopt, true, false);
}

// Takes the root as given, with no trailing "/" removed, and supplies the default readers. It
// creates the object with make_shared, which find0 relies on.
std::shared_ptr<const MavenRepository> MavenRepository::apply(
    std::string root, std::optional<util::Authentication> authentication,
    std::optional<bool> changing, bool versionsCheckHasModule, bool checkModule) {
  return std::make_shared<const MavenRepository>(std::move(root), std::move(authentication),
                                                 changing, versionsCheckHasModule, checkModule,
                                                 defaultFolderPageReader(), defaultModuleReader());
}

// A copy goes through the constructor because internal_ holds its own copies of the settings and
// the local base derived from the root. Replacing root_ alone would leave the lookups on the old
// root. The same holds for the other copying methods.
std::shared_ptr<const MavenRepository> MavenRepository::withRoot(std::string root) const {
  return std::make_shared<const MavenRepository>(std::move(root), authentication_, changing_,
                                                 versionsCheckHasModule_, checkModule_,
                                                 folderPageReader_, moduleReader_);
}

std::shared_ptr<const MavenRepository> MavenRepository::withAuthentication(
    std::optional<util::Authentication> authentication) const {
  return std::make_shared<const MavenRepository>(root_, std::move(authentication), changing_,
                                                 versionsCheckHasModule_, checkModule_,
                                                 folderPageReader_, moduleReader_);
}

// The value is not handed to internal_, so the lookups there run the same way; it counts in
// equality, the hash and the printed form.
std::shared_ptr<const MavenRepository> MavenRepository::withVersionsCheckHasModule(
    bool value) const {
  return std::make_shared<const MavenRepository>(root_, authentication_, changing_, value,
                                                 checkModule_, folderPageReader_, moduleReader_);
}

// Decides which descriptors the copy reads: with true the Gradle module file comes before the POM,
// with false the POM is read alone.
std::shared_ptr<const MavenRepository> MavenRepository::withCheckModule(bool value) const {
  return std::make_shared<const MavenRepository>(root_, authentication_, changing_,
                                                 versionsCheckHasModule_, value, folderPageReader_,
                                                 moduleReader_);
}

std::shared_ptr<const MavenRepository> MavenRepository::withFolderPageReader(
    FolderPageReader reader) const {
  return std::make_shared<const MavenRepository>(root_, authentication_, changing_,
                                                 versionsCheckHasModule_, checkModule_,
                                                 std::move(reader), moduleReader_);
}

// An empty reader is accepted: the module file then counts as not available, and the lookup goes
// on to the POM.
std::shared_ptr<const MavenRepository> MavenRepository::withModuleReader(
    ModuleReader reader) const {
  return std::make_shared<const MavenRepository>(root_, authentication_, changing_,
                                                 versionsCheckHasModule_, checkModule_,
                                                 folderPageReader_, std::move(reader));
}

core::Repository::ProjectLookup MavenRepository::find0(const Module& module, const Version& version,
                                                       const Fetch& fetch) const {
  // shared_from_this needs a std::shared_ptr that already owns this object; without one it throws
  // std::bad_weak_ptr. The casts remove const and add it again, so the repository cannot be
  // changed through self.
  auto self = std::static_pointer_cast<const ArtifactSource>(
      std::const_pointer_cast<ArtifactSource>(shared_from_this()));
  // The captured self keeps the repository alive until the lookup has run, even if the caller
  // drops its own pointer, and then becomes the source of the project found.
  return internal_.find(module, version, fetch).map([self](const Project& project) {
    return FoundProject(self, project);
  });
}

core::Repository::ListingLookup MavenRepository::versions(const Module& module,
                                                          const Fetch& fetch) const {
  return internal_.fetchVersions(module, fetch);
}

core::ArtifactSource::Artifacts MavenRepository::artifacts(
    const core::Dependency& dependency, const Project& project,
    const std::optional<std::vector<core::Classifier>>& classifiers) const {
  return internal_.artifacts(dependency, project, classifiers);
}

core::ArtifactSource::ModuleBased::VariantArtifacts MavenRepository::moduleArtifacts(
    const core::Dependency& dependency, const Project& project,
    const std::optional<core::VariantSelector::AttributesBased>& attributes) const {
  return internal_.moduleArtifacts(dependency, project, attributes);
}

bool MavenRepository::equals(const ArtifactSource& other) const {
  // The cast gives null for another kind of artifact source, which makes the two unequal. The
  // readers are left out, as std::function values cannot be compared with each other.
  const auto* that = dynamic_cast<const MavenRepository*>(&other);
  return that != nullptr && root_ == that->root_ && authentication_ == that->authentication_ &&
         changing_ == that->changing_ && versionsCheckHasModule_ == that->versionsCheckHasModule_ &&
         checkModule_ == that->checkModule_;
}

std::string MavenRepository::toString() const {
  // A root may hold user information (a mirror's destination, say): never its password.
  return "MavenRepository(" + platform::maskedUrl(root_) + ", " +
         platform::printed(authentication_) + ", " + platform::printed(changing_) + ", " +
         platform::printed(versionsCheckHasModule_) + ", " + platform::printed(checkModule_) + ")";
}

// Adds the same five fields that equals compares, so that equal repositories have equal hashes; a
// field added to one must be added to the other. An unset option contributes noneHash, and the
// order of the calls is part of the result.
std::int32_t MavenRepository::hashCode() const {
  return platform::RecordHash("MavenRepository")
      .addText(root_)
      .add(authentication_ ? authentication_->hashCode() : platform::noneHash())
      .add(changing_ ? platform::hashBool(*changing_) : platform::noneHash())
      .addBool(versionsCheckHasModule_)
      .addBool(checkModule_)
      .result();
}

}  // namespace darezeva::maven
