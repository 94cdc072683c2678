// What the runtime cache asks of the archive cache: the folder into which the archive of
// an artifact is unpacked, downloading and verifying it first when needed, or the folder
// of an archive already unpacked.
//
// The contract the runtime cache relies on: the archive is checked against every
// checksum URL of the artifact; a checksum file that does not exist is reported as
// cache::ArtifactError::ChecksumNotFound and a checksum that does not match as
// cache::ArtifactError::WrongChecksum; `rule` is applied to every URL of the download,
// the final one after redirects included, and a refused URL fails the fetch.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "darezeva/cache/archive_cache.h"
#include "darezeva/cache/artifact_error.h"
#include "darezeva/jvm/archive_url_rule.h"
#include "darezeva/util/artifact.h"
#include "darezeva/util/either.h"
#include "darezeva/util/task.h"
#include "platform/hashing.h"

namespace darezeva::jvm {

// Implementations are immutable and safe to share between threads.
class RuntimeArchives {
 public:
  // A download failure of the archive cache.
  using Error = std::shared_ptr<const cache::ArtifactError>;
  using Folder = darezeva::util::Either<Error, std::filesystem::path>;
  using InstalledFolder = darezeva::util::Either<Error, std::optional<std::filesystem::path>>;

  virtual ~RuntimeArchives() = default;

  // A task yielding the unpacked folder of the artifact's archive, or the download's
  // artifact error; it fails on file-system and unpacking errors.
  [[nodiscard]] virtual darezeva::util::Task<Folder> get(const darezeva::util::Artifact& artifact,
                                                         const ArchiveUrlRule& rule) const = 0;
  // A task yielding the folder when the archive is already unpacked, else nothing; it
  // never downloads the archive.
  [[nodiscard]] virtual darezeva::util::Task<InstalledFolder> getIfExists(
      const darezeva::util::Artifact& artifact, const ArchiveUrlRule& rule) const = 0;
  // The printed form.
  [[nodiscard]] virtual std::string toString() const = 0;
  // Equality and its hash; by identity unless an implementation knows better.
  [[nodiscard]] virtual bool equals(const RuntimeArchives& other) const { return this == &other; }
  [[nodiscard]] virtual std::int32_t hashCode() const { return platform::identityHash(this); }
};

// Archives over two functions, for callers that hold an archive cache of their own.
class FunctionArchives final : public RuntimeArchives {
 public:
  using GetFunction = std::function<darezeva::util::Task<Folder>(const darezeva::util::Artifact&,
                                                                 const ArchiveUrlRule&)>;
  using GetIfExistsFunction = std::function<darezeva::util::Task<InstalledFolder>(
      const darezeva::util::Artifact&, const ArchiveUrlRule&)>;

  // `name` is the printed form.
  FunctionArchives(std::string name, GetFunction get, GetIfExistsFunction getIfExists)
      : name_(std::move(name)), get_(std::move(get)), getIfExists_(std::move(getIfExists)) {}

  darezeva::util::Task<Folder> get(const darezeva::util::Artifact& artifact,
                                   const ArchiveUrlRule& rule) const override {
    return get_(artifact, rule);
  }
  darezeva::util::Task<InstalledFolder> getIfExists(const darezeva::util::Artifact& artifact,
                                                    const ArchiveUrlRule& rule) const override {
    return getIfExists_(artifact, rule);
  }
  std::string toString() const override { return name_; }

 private:
  std::string name_;
  GetFunction get_;
  GetIfExistsFunction getIfExists_;
};

// The archives of an archive cache; a failure to map the artifact to its folder fails the
// task instead of raising. The cache checks each archive against the artifact's checksum
// URLs through its file source; `rule` is checked here against the artifact's URL, and
// given to the file source's cache as its URL check for every request of the download,
// redirection targets included (a source over an operation of its own checks only the
// artifact's URL).
[[nodiscard]] std::shared_ptr<const RuntimeArchives> archiveCacheArchives(
    cache::ArchiveCache cache);

}  // namespace darezeva::jvm
