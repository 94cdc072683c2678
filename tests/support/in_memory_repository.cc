/*
 * Answers repository lookups from maps that a builder filled beforehand. find0 and versions hand a
 * body to lookup, which makes a task of it; the body notes itself in the log and then searches the
 * contents, while artifacts does its work directly in the call. The contents are const once built,
 * so they are read without a lock; the log does change, and its mutex guards every access. Tasks
 * hold their own pointers to both.
 */
#include "tests/support/in_memory_repository.h"

#include <algorithm>

#include "darezeva/util/task.h"

namespace test_support {

using namespace darezeva::core;
using darezeva::version::Version;

namespace {

// Adds `version` to the versions of a module, once.
void remember(std::vector<Version>& versions, const Version& version) {
  // Keeps the first position of a version: adding 1.0, 2.0 and 1.0 again leaves 1.0, 2.0, which is
  // the order a listing derived from the projects shows.
  if (std::find(versions.begin(), versions.end(), version) == versions.end()) {
    versions.push_back(version);
  }
}

// The task of one lookup, run where the repository was built to run it.
template <class Result, class Body>
darezeva::util::Task<Result> lookup(bool synchronous,
                                    const std::shared_ptr<platform::Executor>& executor,
                                    Body body) {
  // An executor given to the builder wins over the synchronous flag when both are set.
  if (executor) return darezeva::util::Task<Result>::schedule(executor, std::move(body));
  if (synchronous) {
    // The body goes into map instead of being called here, so that it logs and searches when the
    // task runs and not while it is being built; the 0 is only a start value the body ignores.
    return darezeva::util::Task<int>::point(0).map(
        [body = std::move(body)](int) { return body(); });
  }
  return darezeva::util::Task<Result>::delay(std::move(body));
}

}  // namespace

std::vector<std::string> InMemoryRepository::fetchLog() const {
  // The copy is taken under the lock, so the caller's list stays as it is while lookups go on
  // logging.
  const std::lock_guard<std::mutex> hold(log_->lock);
  return log_->entries;
}

void InMemoryRepository::clearFetchLog() const {
  const std::lock_guard<std::mutex> hold(log_->lock);
  log_->entries.clear();
}

Repository::ProjectLookup InMemoryRepository::find0(const Module& module, const Version& version,
                                                    const Fetch&) const {
  using Result = ProjectLookup::Result;
  // The found project carries this repository as its source, and the captured pointer keeps it
  // alive as long as the task. shared_from_this needs a shared owner already in place, which build
  // provides.
  auto self = std::static_pointer_cast<const ArtifactSource>(shared_from_this());
  return ProjectLookup(
      lookup<Result>(contents_->synchronous, contents_->executor,
                     [self, contents = contents_, log = log_, module, version]() -> Result {
                       const std::string key = module.repr() + ":" + version.repr();
                       {
                         // Logged before the search, so a lookup that fails is in the log too. The
                         // lock covers the append alone.
                         const std::lock_guard<std::mutex> hold(log->lock);
                         log->entries.push_back("find0 " + key);
                       }
                       const auto byModule = contents->projects.find(module.repr());
                       if (byModule != contents->projects.end()) {
                         const auto entry = byModule->second.find(version.repr());
                         if (entry != byModule->second.end()) {
                           // A version built with projectError gives its own message here, unlike
                           // a missing one, which falls through to the text below.
                           if (!entry->second) return std::unexpected(entry->second.error());
                           return FoundProject(self, *entry->second);
                         }
                       }
                       return std::unexpected(key + " not found in " + contents->name);
                     }));
}

Repository::ListingLookup InMemoryRepository::versions(const Module& module, const Fetch&) const {
  using Result = ListingLookup::Result;
  return ListingLookup(lookup<Result>(
      contents_->synchronous, contents_->executor,
      [contents = contents_, log = log_, module]() -> Result {
        const std::string key = module.repr();
        {
          const std::lock_guard<std::mutex> hold(log->lock);
          log->entries.push_back("versions " + key);
        }
        const std::string origin = "memory://" + contents->name + "/" +
                                   module.organization().value() + "/" + module.name().value() +
                                   "/";
        // A listing or error given for the module takes precedence over the versions of its
        // projects.
        const auto listing = contents->listings.find(key);
        if (listing != contents->listings.end()) {
          if (!listing->second) return std::unexpected(listing->second.error());
          return Listing(*listing->second, origin);
        }
        // Versions added by projectError count as well, so a version can be listed here although
        // find0 fails for it.
        const auto known = contents->projectVersions.find(key);
        if (known == contents->projectVersions.end()) {
          return std::unexpected("No versions of " + key + " in " + contents->name);
        }
        return Listing(Versions::apply(Version(""), Version(""), known->second, std::nullopt),
                       origin);
      }));
}

ArtifactSource::Artifacts InMemoryRepository::artifacts(
    const Dependency&, const Project& project,
    const std::optional<std::vector<Classifier>>& classifiers) const {
  const std::string& version = project.actualVersion0().repr();
  {
    const std::lock_guard<std::mutex> hold(log_->lock);
    log_->entries.push_back("artifacts " + project.module().repr() + ":" + version);
  }
  const std::string directory = "memory://" + name() + "/" +
                                project.module().organization().value() + "/" +
                                project.module().name().value() + "/" + version + "/";
  Artifacts out;
  for (const auto& [configuration, publication] : project.publications0()) {
    // An absent classifier list lets every publication through, while a list that is present but
    // empty lets none through.
    if (classifiers && std::find(classifiers->begin(), classifiers->end(),
                                 publication.classifier()) == classifiers->end()) {
      continue;
    }
    // For a publication lib at 1.0 with classifier sources and extension jar this gives
    // lib-1.0-sources.jar, and lib-1.0.jar when the classifier is empty.
    std::string file = publication.name() + "-" + version;
    if (publication.classifier().nonEmpty()) file += "-" + publication.classifier().value();
    file += "." + publication.ext().value();
    out.emplace_back(publication, darezeva::util::Artifact::apply(directory + file));
  }
  return out;
}

std::string InMemoryRepository::toString() const { return "InMemoryRepository(" + name() + ")"; }

InMemoryRepository::Builder::Builder(std::string name) { contents_.name = std::move(name); }

InMemoryRepository::Builder& InMemoryRepository::Builder::project(const Project& project) {
  const std::string key = project.module().repr();
  contents_.projects[key].insert_or_assign(project.version0().repr(), ProjectEntry(project));
  remember(contents_.projectVersions[key], project.version0());
  return *this;
}

InMemoryRepository::Builder& InMemoryRepository::Builder::projectError(const Module& module,
                                                                       std::string_view version,
                                                                       std::string message) {
  const std::string key = module.repr();
  // Replaces a project stored under the same version text, as project would replace an error
  // stored here: the last call wins.
  contents_.projects[key].insert_or_assign(std::string(version),
                                           std::unexpected(std::move(message)));
  remember(contents_.projectVersions[key], Version(version));
  return *this;
}

InMemoryRepository::Builder& InMemoryRepository::Builder::versions(const Module& module,
                                                                   Versions listing) {
  contents_.listings.insert_or_assign(module.repr(), ListingEntry(std::move(listing)));
  return *this;
}

InMemoryRepository::Builder& InMemoryRepository::Builder::versionsError(const Module& module,
                                                                        std::string message) {
  contents_.listings.insert_or_assign(module.repr(), std::unexpected(std::move(message)));
  return *this;
}

InMemoryRepository::Builder& InMemoryRepository::Builder::synchronous() {
  contents_.synchronous = true;
  return *this;
}

InMemoryRepository::Builder& InMemoryRepository::Builder::executor(
    std::shared_ptr<platform::Executor> executor) {
  contents_.executor = std::move(executor);
  return *this;
}

std::shared_ptr<const InMemoryRepository> InMemoryRepository::Builder::build() const {
  // Copies the contents, so the builder can go on changing without touching repositories already
  // built. Plain new is used because make_shared could not reach the private constructor.
  return std::shared_ptr<const InMemoryRepository>(
      new InMemoryRepository(std::make_shared<const Contents>(contents_)));
}

}  // namespace test_support
