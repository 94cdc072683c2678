// A repository held in memory, for the tests and benchmarks of the resolver: it serves
// the projects and version listings it was built with, fails with the messages it was
// given, and logs each lookup when the lookup runs (never when it is only built). Its
// lookups run on the executor of the run, on an executor of their own (a simulated
// latency), or synchronously in the continuation that starts them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/core/project.h"
#include "darezeva/core/repository.h"
#include "darezeva/core/versions.h"
#include "darezeva/util/either.h"
#include "platform/executor.h"

namespace test_support {

class InMemoryRepository final : public darezeva::core::Repository {
 public:
  class Builder;

  // The lookups run so far, in the order they ran: "versions org:name",
  // "find0 org:name:1.0" or "artifacts org:name:1.0". Thread-safe.
  [[nodiscard]] std::vector<std::string> fetchLog() const;
  // Empties the log (between the phases of a test or the runs of a benchmark).
  void clearFetchLog() const;

  [[nodiscard]] const std::string& name() const noexcept { return contents_->name; }

  // The project of `module` at `version` as built, or its given message, or
  // "<org:name>:<version> not found in <name>". Runs on the executor of the run.
  [[nodiscard]] ProjectLookup find0(const darezeva::core::Module& module,
                                    const darezeva::version::Version& version,
                                    const Fetch& fetch) const override;
  // The listing as built, or its given message; without either, the listing of the
  // module's projects (no latest or release version, the versions in the order they were
  // added) or, without projects, "No versions of <org:name> in <name>". The listing's
  // text is "memory://<name>/<org>/<name>/". Runs on the executor of the run.
  [[nodiscard]] ListingLookup versions(const darezeva::core::Module& module,
                                       const Fetch& fetch) const override;
  // The project's publications (those of the requested classifiers when some are), each
  // at "memory://<name>/<org>/<name>/<version>/<name>-<version>[-<classifier>].<ext>".
  [[nodiscard]] Artifacts artifacts(
      const darezeva::core::Dependency& dependency, const darezeva::core::Project& project,
      const std::optional<std::vector<darezeva::core::Classifier>>& classifiers) const override;

  // Only the very same repository.
  [[nodiscard]] bool equals(const ArtifactSource& other) const override { return this == &other; }
  // "InMemoryRepository(<name>)".
  [[nodiscard]] std::string toString() const override;

 private:
  using ProjectEntry = darezeva::util::Either<std::string, darezeva::core::Project>;
  using ListingEntry = darezeva::util::Either<std::string, darezeva::core::Versions>;

  struct Log {
    std::mutex lock;
    std::vector<std::string> entries;
  };
  struct Contents {
    std::string name;
    // Keyed by the module's repr, then the version's text.
    std::map<std::string, std::map<std::string, ProjectEntry>> projects;
    // The versions of each module's projects in the order they were added.
    std::map<std::string, std::vector<darezeva::version::Version>> projectVersions;
    std::map<std::string, ListingEntry> listings;
    bool synchronous = false;
    std::shared_ptr<platform::Executor> executor;
  };

  explicit InMemoryRepository(std::shared_ptr<const Contents> contents)
      : contents_(std::move(contents)), log_(std::make_shared<Log>()) {}

  std::shared_ptr<const Contents> contents_;
  // Shared with the lookups' tasks, which may outlive this handle.
  std::shared_ptr<Log> log_;
};

// Collects the contents of an in-memory repository; later entries for the same key
// replace earlier ones.
class InMemoryRepository::Builder {
 public:
  explicit Builder(std::string name);

  // Serves `project` for its module and version0.
  Builder& project(const darezeva::core::Project& project);
  // find0 of `module` at `version` fails with `message`.
  Builder& projectError(const darezeva::core::Module& module, std::string_view version,
                        std::string message);
  // versions of `module` gives `listing`.
  Builder& versions(const darezeva::core::Module& module, darezeva::core::Versions listing);
  // versions of `module` fails with `message`.
  Builder& versionsError(const darezeva::core::Module& module, std::string message);
  // Lookups complete on the thread that starts them, handing nothing to an executor.
  Builder& synchronous();
  // Lookups run on `executor` (which must outlive them) instead of the run's executor.
  Builder& executor(std::shared_ptr<platform::Executor> executor);

  // A new repository of the contents collected so far.
  [[nodiscard]] std::shared_ptr<const InMemoryRepository> build() const;

 private:
  Contents contents_;
};

}  // namespace test_support
