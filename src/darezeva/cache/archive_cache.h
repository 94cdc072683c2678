// The archive cache: the URL of an archive becomes a folder on the local disk holding the
// archive's unpacked content.
//
// The archive comes from the artifact file cache and is verified (archive_integrity.h);
// it is unpacked once into a folder of its own under the cache's location, and that folder
// is handed out for as long as its modification time is the archive's. Several processes
// may share the location:
// - unpacking happens only under the folder's lock file (name + ".lock" beside it), which
//   also excludes other threads of this process; waiting for it sleeps between attempts;
// - holding the lock, the cache looks again whether the folder became current meanwhile,
//   so two processes never both unpack one archive nor delete each other's work;
// - the content is unpacked into a temporary folder ("." + name + ".part" beside it) that
//   comes into place by one rename, so a reader without the lock sees the folder either
//   absent or complete; a failed unpacking removes the temporary folder;
// - a stale folder is replaced by first renaming it to "." + name + ".old" and deleting it
//   there, so that what cannot be deleted of it is never handed out; a temporary or old
//   folder that cannot be deleted fails the unpacking with an error naming it.
// A folder handed out is one we may run programs from: a real folder (no link), owned by
// this user, that no one else may write to.
//
// An archive URL may name archives nested in it: the outer archive's URL, then for each
// level "!" and a path inside the unpacked content. A nested archive unpacks into the
// folder "." + its file name beside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/cache/archive_type.h"
#include "darezeva/cache/artifact_error.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/unarchiver.h"
#include "darezeva/util/artifact.h"
#include "darezeva/util/either_t.h"
#include "darezeva/util/shared_function.h"

namespace darezeva::cache {

class ArchiveCache {
 public:
  using Error = std::shared_ptr<const ArtifactError>;
  using FileTask = util::EitherT<Error, std::filesystem::path>;
  using OptionalFileTask = util::EitherT<Error, std::optional<std::filesystem::path>>;

  // The pause between two attempts at a folder's lock while another holder has it.
  static constexpr std::chrono::milliseconds kLockPause{50};

  // What the archive cache needs of the artifact file cache: the root folder under which
  // it takes its file locks, and the operation that yields the local file of an artifact
  // (downloaded, or taken from the cache under its policies). Compared by identity of the
  // operation and equality of the root.
  class FileSource {
   public:
    using File = util::SharedFunction<FileTask(const util::Artifact&)>;

    FileSource(std::filesystem::path location, File file)
        : location_(std::move(location)), file_(std::move(file)) {}

    // The location and the file operation of `cache`; prints as the file cache.
    [[nodiscard]] static FileSource of(const FileCache& cache);

    const std::filesystem::path& location() const noexcept { return location_; }
    [[nodiscard]] FileTask file(const util::Artifact& artifact) const { return file_(artifact); }
    // The file cache of a source made by `of`, else null.
    const std::shared_ptr<const FileCache>& fileCache() const noexcept { return fileCache_; }

    bool operator==(const FileSource& other) const {
      return location_ == other.location_ && file_ == other.file_;
    }
    // The file cache's printed form, or "FileSource(" + location + ", <function>)".
    std::string toString() const;

   private:
    std::filesystem::path location_;
    File file_;
    std::optional<std::string> printed_;
    std::shared_ptr<const FileCache> fileCache_;
  };

  // The cache with the defaults: the archive cache location of the settings, the file
  // source of one default file cache (FileCache::apply, made once per process), and the
  // one DefaultUnArchiver of the process as both unpacker and stream opener.
  [[nodiscard]] static ArchiveCache apply();

  ArchiveCache(std::filesystem::path location, FileSource cache,
               std::shared_ptr<const UnArchiver> unArchiver,
               std::shared_ptr<const UnArchiver::OpenStream> openStream);

  const std::filesystem::path& location() const noexcept { return location_; }
  const FileSource& cache() const noexcept { return cache_; }
  const std::shared_ptr<const UnArchiver>& unArchiver() const noexcept { return unArchiver_; }
  const std::shared_ptr<const UnArchiver::OpenStream>& openStream() const noexcept {
    return openStream_;
  }

  [[nodiscard]] ArchiveCache withCache(FileSource cache) const;
  // withCache(FileSource::of(cache)): archives downloaded with that cache's settings and
  // shown by its logger.
  [[nodiscard]] ArchiveCache withCache(const FileCache& cache) const;

  // The unpacked folder of the artifact's archive (for a single-file type, the one file in
  // it); for a URL with "!" segments, what the last segment names inside the innermost
  // archive's folder, without testing that it exists. The archive is obtained from the
  // file cache and verified even when its folder is current. Maps the URL to its folder at
  // once, raising what localDir raises; the task then yields the file cache's and the
  // check's download errors, and the type-detection error, as error values, and fails
  // with the unpacking, file-system and lock failures (nothing of the folder changed, no
  // temporary folder left).
  [[nodiscard]] FileTask get(const util::Artifact& artifact) const;

  // The folder (or single file) that get would yield for the artifact when it already
  // exists, every "!" segment taken as a nested archive; nothing is downloaded, verified,
  // unpacked or locked. A folder that does not bear the time of the archive it comes from
  // (the file cache's copy, when the file source is a file cache and holds one; the nested
  // archive inside the outer folder) counts as absent. A URL whose end names no archive type gives the error value
  // "Cannot get archive format from URL for " + URL; otherwise the URL is mapped at once,
  // raising what localDir raises.
  [[nodiscard]] OptionalFileTask getIfExists(const util::Artifact& artifact) const;

  // The unpacked folder of the archive URL (the artifact's URL up to its first "!") under
  // the location, in the folder of the credentials' user when they name one, and the "!"
  // segments after it (empty ones kept). Raises what paths::CachePath::localFile raises,
  // and std::invalid_argument "<URL> names a path that leads outside its archive" for a
  // segment that is absolute or holds a ".." element.
  [[nodiscard]] std::pair<std::filesystem::path, std::vector<std::string>> localDir(
      const util::Artifact& artifact) const;

  // Unpacks the archive file that `download` yields into `folder`, or reuses the folder
  // when it is current; the type comes from the end of `archiveUrl`, else from the file's
  // content. Yields the folder, or for a single-file type whose folder holds exactly one
  // entry, that entry.
  [[nodiscard]] FileTask get0(const std::filesystem::path& folder, const std::string& archiveUrl,
                              FileTask download) const;

  // The type the end of `url` names (".tar", ".tar.gz", ".tgz", ".apk", ".tar.bz2",
  // ".tbz2", ".tar.xz", ".txz", ".tar.zst", ".tzst", ".zip", ".jar", ".ar", ".deb", ".gz",
  // ".xz"), compared case-sensitively with the whole text.
  [[nodiscard]] static std::optional<ArchiveType> archiveType(std::string_view url);

  // Deletes a file, or a folder with everything below it, depth first, through descriptors
  // (platform::removeTree); a symbolic link is deleted as a link, also one that took a
  // folder's place meanwhile. A folder of this user that it may not write to or list is
  // first made writable and listable by its owner. What cannot be deleted is left without
  // an error; a folder that cannot be listed raises platform::IoError "Cannot list " + its
  // path + ": " + the reason, once everything else that could go is gone.
  static void deleteRecursive(const std::filesystem::path& file);

  bool operator==(const ArchiveCache& other) const;
  std::int32_t hashCode() const noexcept;
  // "ArchiveCache(" + location, cache, unArchiver, openStream + ")".
  std::string toString() const;

 private:
  // Unpacks `file` of type `type` and time `time` into `folder` under the folder's lock,
  // unless the folder became current meanwhile.
  void extract(const ArchiveType& type, const std::filesystem::path& file, std::int64_t time,
               const std::filesystem::path& folder) const;

  std::filesystem::path location_;
  FileSource cache_;
  std::shared_ptr<const UnArchiver> unArchiver_;
  std::shared_ptr<const UnArchiver::OpenStream> openStream_;
};

inline std::ostream& operator<<(std::ostream& out, const ArchiveCache& cache) {
  return out << cache.toString();
}

}  // namespace darezeva::cache
