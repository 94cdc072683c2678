#include "darezeva/cache/archive_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "darezeva/cache/archive_integrity.h"
#include "darezeva/cache/cache_defaults.h"
#include "darezeva/cache/cache_locks.h"
#include "darezeva/cache/content_type.h"
#include "darezeva/cache/entry_path.h"
#include "darezeva/paths/cache_path.h"
#include "platform/hashing.h"
#include "platform/io_error.h"
#include "platform/printing.h"
#include "platform/text_file.h"
#include "platform/tree_removal.h"
#include "platform/url.h"
#include "platform/utf16.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using Error = ArchiveCache::Error;
using FileTask = ArchiveCache::FileTask;
using FileResult = FileTask::Result;

// The mode of the folders an archive is unpacked into, before the umask (which only takes
// permissions away): the folder handed out must not be writable by others.
constexpr mode_t kFolderMode = 0755;

const std::shared_ptr<const UnArchiver::DefaultUnArchiver>& defaultUnArchiver() {
  static const auto* unArchiver = new std::shared_ptr<const UnArchiver::DefaultUnArchiver>(
      std::make_shared<const UnArchiver::DefaultUnArchiver>());
  return *unArchiver;
}

Error downloadError(std::string text) {
  return std::make_shared<const ArtifactError::DownloadError>(std::move(text));
}

// lstat of `path`: nothing when nothing is there.
std::optional<struct stat> statOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return st;
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  throw platform::IoError::fromErrno(path.string());
}

std::int64_t nanoseconds(const struct timespec& t) {
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The modification time of the downloaded archive (a link followed) at full precision.
std::int64_t archiveTime(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) throw platform::IoError::fromErrno(file.string());
  return nanoseconds(st.st_mtim);
}

// Why the folder at `st` is no folder to run programs from, or nothing when it is one.
std::optional<std::string> unsafeFolder(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != ::geteuid()) return "it is owned by user " + std::to_string(st.st_uid);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write to it";
  return std::nullopt;
}

// Whether `folder` holds the content of the archive of time `time`: a folder we may run
// programs from that bears the archive's time. A folder that fails the safety test is not
// current, so it is unpacked again and replaced.
bool isCurrent(const fs::path& folder, std::int64_t time) {
  const auto st = statOf(folder);
  return st && !unsafeFolder(*st) && nanoseconds(st->st_mtim) == time;
}

void requireSafeFolder(const fs::path& folder) {
  const auto st = statOf(folder);
  if (!st) throw platform::IoError::fromErrno(folder.string(), ENOENT);
  if (auto reason = unsafeFolder(*st)) {
    throw platform::IoError("Cannot use the unpacked folder " + folder.string() + ": " + *reason,
                            EPERM);
  }
}

void setTime(const fs::path& path, std::int64_t time) {
  const std::array<struct timespec, 2> times{
      timespec{0, UTIME_OMIT},
      timespec{static_cast<time_t>(time / 1'000'000'000), static_cast<long>(time % 1'000'000'000)}};
  if (::utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0) {
    throw platform::IoError::fromErrno("Cannot set the time of " + path.string());
  }
}

// The one entry of `folder`, or nothing when it holds none or several.
std::optional<fs::path> singleEntry(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec)
    throw platform::IoError("Cannot list " + folder.string() + ": " + ec.message(), ec.value());
  if (it == fs::directory_iterator()) return std::nullopt;
  fs::path entry = it->path();
  it.increment(ec);
  if (ec)
    throw platform::IoError("Cannot list " + folder.string() + ": " + ec.message(), ec.value());
  if (it != fs::directory_iterator()) return std::nullopt;
  return entry;
}

fs::path resultOf(const fs::path& folder, const ArchiveType& type) {
  if (type.singleFile()) {
    if (auto entry = singleEntry(folder)) return *entry;
  }
  return folder;
}

// The sibling folder a nested archive at `archive` unpacks into.
fs::path nestedFolder(const fs::path& archive) {
  return archive.parent_path() / ("." + archive.filename().string());
}

fs::path below(const fs::path& folder, std::string_view segment) {
  // localDir refused every segment that could leave the folder.
  return resolveBelow(folder, segment).value();
}

// Where a stale folder goes before it is deleted: a name never handed out, so that what
// cannot be deleted of it is never mistaken for an unpacked archive.
fs::path staleFolderOf(const fs::path& folder) {
  return folder.parent_path() / ("." + folder.filename().string() + ".old");
}

// Deletes `file` as deleteRecursive does (raising what it could not list), and tells the
// first thing it could not delete.
std::optional<std::string> removeTree(const fs::path& file) {
  // Archives hold read-only folders (a runtime's often are): their entries can be deleted,
  // and the folder listed, only once the owner may write to and list it.
  const platform::TreeRemovalResult result =
      platform::removeTree(file, {.makeOwnFoldersWritable = true});
  if (const auto& unlisted = result.firstUnlisted) {
    throw platform::IoError(
        "Cannot list " + unlisted->path.string() + ": " + std::strerror(unlisted->error),
        unlisted->error);
  }
  if (const auto& undeleted = result.firstUndeleted) {
    return "cannot delete " + undeleted->path.string() + ": " + std::strerror(undeleted->error);
  }
  return std::nullopt;
}

// Deletes `file` with everything below it; raises platform::IoError, naming the first
// thing that could not be deleted, when something of it is still there.
void removeOrFail(const fs::path& file, std::string_view what) {
  const std::optional<std::string> failure = removeTree(file);
  if (statOf(file)) {
    throw platform::IoError("Cannot delete " + file.string() + ", " + std::string(what) + ": " +
                                failure.value_or("it came back"),
                            EEXIST);
  }
}

void moveFolder(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw platform::IoError::fromErrno("Cannot move " + from.string() + " to " + to.string());
  }
}

}  // namespace

ArchiveCache::FileSource ArchiveCache::FileSource::of(const FileCache& cache) {
  auto shared = std::make_shared<const FileCache>(cache);
  FileSource source(cache.location(), File([shared](const util::Artifact& artifact) {
                      return shared->file(artifact);
                    }));
  source.printed_ = cache.toString();
  source.fileCache_ = std::move(shared);
  return source;
}

std::string ArchiveCache::FileSource::toString() const {
  if (printed_) return *printed_;
  return platform::printRecord("FileSource", location_.string(), file_);
}

ArchiveCache ArchiveCache::apply() {
  // One source, so that default caches compare equal.
  static const auto* source = new FileSource(FileSource::of(FileCache::apply()));
  return ArchiveCache(CacheDefaults::archiveCacheLocation(), *source, defaultUnArchiver(),
                      defaultUnArchiver());
}

ArchiveCache::ArchiveCache(fs::path location, FileSource cache,
                           std::shared_ptr<const UnArchiver> unArchiver,
                           std::shared_ptr<const UnArchiver::OpenStream> openStream)
    : location_(std::move(location)),
      cache_(std::move(cache)),
      unArchiver_(std::move(unArchiver)),
      openStream_(std::move(openStream)) {
  if (!unArchiver_ || !openStream_) {
    throw std::invalid_argument("An archive cache needs an unpacker and a stream opener");
  }
}

ArchiveCache ArchiveCache::withCache(FileSource cache) const {
  return ArchiveCache(location_, std::move(cache), unArchiver_, openStream_);
}

ArchiveCache ArchiveCache::withCache(const FileCache& cache) const {
  return withCache(FileSource::of(cache));
}

std::optional<ArchiveType> ArchiveCache::archiveType(std::string_view url) {
  struct Ending {
    std::string_view ending;
    ArchiveType type;
  };
  static constexpr std::array<Ending, 16> kEndings{{
      {".tar", ArchiveType::Tar},
      {".tar.gz", ArchiveType::Tgz},
      {".tgz", ArchiveType::Tgz},
      {".apk", ArchiveType::Tgz},
      {".tar.bz2", ArchiveType::Tbz2},
      {".tbz2", ArchiveType::Tbz2},
      {".tar.xz", ArchiveType::Txz},
      {".txz", ArchiveType::Txz},
      {".tar.zst", ArchiveType::Tzst},
      {".tzst", ArchiveType::Tzst},
      {".zip", ArchiveType::Zip},
      {".jar", ArchiveType::Zip},
      {".ar", ArchiveType::Ar},
      {".deb", ArchiveType::Ar},
      {".gz", ArchiveType::Gzip},
      {".xz", ArchiveType::Xz},
  }};
  for (const auto& [ending, type] : kEndings) {
    if (url.ends_with(ending)) return type;
  }
  return std::nullopt;
}

std::pair<fs::path, std::vector<std::string>> ArchiveCache::localDir(
    const util::Artifact& artifact) const {
  const std::string& url = artifact.url();
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t bang = url.find('!', start);
    pieces.emplace_back(url.substr(start, bang - start));
    if (bang == std::string::npos) break;
    start = bang + 1;
  }
  std::optional<std::string> user;
  if (artifact.authentication()) user = artifact.authentication()->userOpt();
  fs::path folder = paths::CachePath::localFile(pieces.front(), location_, user, true);
  std::vector<std::string> segments(pieces.begin() + 1, pieces.end());
  for (const auto& segment : segments) {
    if (!resolveBelow(folder, segment)) {
      throw std::invalid_argument(platform::maskedUrl(url) +
                                  " names a path that leads outside its archive");
    }
  }
  return {std::move(folder), std::move(segments)};
}

namespace {

// The type of a download whose URL names none, from its content: a compressed file is
// looked into for a tar archive.
util::Either<Error, ArchiveType> typeByContent(const fs::path& file,
                                               const UnArchiver::OpenStream& openStream) {
  std::string detected;
  {
    platform::FileInputStream in(file.string());
    detected = ContentTypeDetector::detect(in);
  }
  auto type = ArchiveType::fromMimeType(detected);
  if (!type) {
    return std::unexpected(downloadError("Cannot detect archive type of " + file.string() +
                                         ", or unsupported archive type (MIME type " + detected +
                                         ")"));
  }
  if (type->singleFile()) {
    auto in =
        openStream.inputStream(*type, std::make_unique<platform::FileInputStream>(file.string()));
    if (ArchiveType::fromMimeType(ContentTypeDetector::detect(*in)) == ArchiveType::Tar) {
      return *type->tar();
    }
  }
  return *type;
}

}  // namespace

FileTask ArchiveCache::get0(const fs::path& folder, const std::string& archiveUrl,
                            FileTask download) const {
  const ArchiveCache self = *this;
  return FileTask(
      download.run().map([self, folder, archiveUrl](const FileResult& downloaded) -> FileResult {
        if (!downloaded) return downloaded;
        const fs::path& file = *downloaded;
        std::optional<ArchiveType> type = archiveType(archiveUrl);
        if (!type) {
          auto detected = typeByContent(file, *self.openStream_);
          if (!detected) return std::unexpected(detected.error());
          type = *detected;
        }
        const std::int64_t time = archiveTime(file);
        if (!isCurrent(folder, time)) self.extract(*type, file, time, folder);
        requireSafeFolder(folder);
        return FileResult(resultOf(folder, *type));
      }));
}

void ArchiveCache::extract(const ArchiveType& type, const fs::path& file, std::int64_t time,
                           const fs::path& folder) const {
  // The folder beside which a nested archive unpacks may be the outer archive's own
  // folder, whose time marks it current: the lock file and the new folder must not make it
  // stale (and so unpacked again at every use).
  struct KeepTime {
    fs::path folder;
    std::optional<struct stat> before;
    ~KeepTime() {
      try {
        const auto now = statOf(folder);
        if (before && now && S_ISDIR(now->st_mode) &&
            nanoseconds(now->st_mtim) != nanoseconds(before->st_mtim)) {
          setTime(folder, nanoseconds(before->st_mtim));
        }
      } catch (...) {
        // The time of a folder of the cache's own layout matters to no one else.
      }
    }
  } keepParentTime{folder.parent_path(), statOf(folder.parent_path())};
  (void)CacheLocks::withLockOr(
      location_, folder,
      [&] {
        // Another process may have unpacked the same archive while this one waited.
        if (isCurrent(folder, time)) return true;
        const fs::path temporary = paths::CachePath::temporaryFile(folder);
        const fs::path stale = staleFolderOf(folder);
        removeOrFail(temporary, "which an interrupted unpacking left");
        platform::createFolders(temporary.parent_path(), kFolderMode);
        // A folder of our own, never one that appeared in its place since the deletion.
        if (::mkdir(temporary.c_str(), kFolderMode) != 0) {
          throw platform::IoError::fromErrno("Cannot create the folder " + temporary.string());
        }
        bool movedAside = false;
        try {
          // The real path: the unpacker writes nothing through a link, and the location
          // may well be reached through one (a linked home folder).
          const fs::path real = fs::canonical(temporary);
          unArchiver_->extract(type, file, real, false);
          setTime(real, time);
          // The stale folder leaves whole, by one rename, before anything of it is deleted:
          // its name holds the old content or the new one, never a part of either.
          if (statOf(folder)) {
            removeOrFail(stale, "which an earlier replacement left");
            moveFolder(folder, stale);
            movedAside = true;
          }
          moveFolder(temporary, folder);
        } catch (...) {
          // A truncated or refused archive leaves no half-unpacked folder behind.
          try {
            if (movedAside && !statOf(folder)) moveFolder(stale, folder);
            deleteRecursive(temporary);
          } catch (...) {
          }
          throw;
        }
        // The new folder is in place: what cannot be deleted of the old one (not even
        // listed) stays under its name until the next replacement, which says so.
        try {
          deleteRecursive(stale);
        } catch (const platform::IoError&) {
        }
        return true;
      },
      [] {
        std::this_thread::sleep_for(kLockPause);
        return std::optional<bool>();
      });
}

FileTask ArchiveCache::get(const util::Artifact& artifact) const {
  auto [folder, segments] = localDir(artifact);
  const std::string& url = artifact.url();
  const util::Artifact archiveArtifact = artifact.withUrl(url.substr(0, url.find('!')));
  const FileSource source = cache_;
  // The check reads no more than the unpacker would write.
  const auto* defaultUnArchiver =
      dynamic_cast<const UnArchiver::DefaultUnArchiver*>(unArchiver_.get());
  const UnpackLimits limits =
      defaultUnArchiver != nullptr ? defaultUnArchiver->limits() : UnpackLimits::process();
  const FileTask download =
      source.file(archiveArtifact).flatMap([source, archiveArtifact, limits](const fs::path& file) {
        return FileTask(
            util::Task<ArchiveIntegrity::Outcome>::delay([source, archiveArtifact, file, limits] {
              return ArchiveIntegrity::verify(source.location(), archiveArtifact.url(), file,
                                              limits);
            }).flatMap([source, archiveArtifact, file](ArchiveIntegrity::Outcome outcome) {
              if (outcome == ArchiveIntegrity::Outcome::kKept) {
                return FileTask::point(file).run();
              }
              return source.file(archiveArtifact).run();
            }));
      });
  FileTask result = get0(folder, archiveArtifact.url(), download);
  if (segments.empty()) return result;
  const ArchiveCache self = *this;
  std::string nestedUrl = archiveArtifact.url();
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    nestedUrl += "!" + segments[i];
    result = result.flatMap([self, segment = segments[i], nestedUrl](const fs::path& outer) {
      const fs::path archive = below(outer, segment);
      return self.get0(nestedFolder(archive), nestedUrl, FileTask::point(archive));
    });
  }
  return result.map(
      [last = segments.back()](const fs::path& innermost) { return below(innermost, last); });
}

namespace {

// Where `source` keeps `archive` once downloaded, when it can tell without a download (a
// source made of a file cache); the file need not be there.
std::optional<fs::path> downloadedArchive(const ArchiveCache::FileSource& source,
                                          const util::Artifact& archive) {
  if (!source.fileCache()) return std::nullopt;
  return source.fileCache()->localFileOf(archive);
}

}  // namespace

ArchiveCache::OptionalFileTask ArchiveCache::getIfExists(const util::Artifact& artifact) const {
  using Result = OptionalFileTask::Result;
  const auto type = archiveType(artifact.url());
  if (!type) {
    return OptionalFileTask::FromEither::apply(
        std::unexpected(downloadError("Cannot get archive format from URL for " + artifact.url())));
  }
  auto [folder, segments] = localDir(artifact);
  // Each level: an unpacked folder and the archive it was unpacked from, when known.
  std::vector<std::pair<fs::path, std::optional<fs::path>>> levels;
  const std::string& url = artifact.url();
  levels.emplace_back(folder,
                      downloadedArchive(cache_, artifact.withUrl(url.substr(0, url.find('!')))));
  for (const auto& segment : segments) {
    const fs::path archive = below(levels.back().first, segment);
    levels.emplace_back(nestedFolder(archive), archive);
  }
  return OptionalFileTask(util::Task<Result>::delay([levels = std::move(levels), type = *type] {
    for (const auto& [folder, archive] : levels) {
      // A folder we could not run programs from counts as absent: get replaces it.
      const auto st = statOf(folder);
      if (!st || unsafeFolder(*st)) return Result(std::nullopt);
      // A folder only ever comes into place whole, bearing its archive's time; one that
      // bears another time may be what a launcher that deleted stale folders in place left
      // of one, and get unpacks it again.
      struct stat archiveStat {};
      if (archive && ::stat(archive->c_str(), &archiveStat) == 0 &&
          !isCurrent(folder, nanoseconds(archiveStat.st_mtim))) {
        return Result(std::nullopt);
      }
    }
    return Result(resultOf(levels.back().first, type));
  }));
}

void ArchiveCache::deleteRecursive(const fs::path& file) { (void)removeTree(file); }

bool ArchiveCache::operator==(const ArchiveCache& other) const {
  return location_ == other.location_ && cache_ == other.cache_ &&
         unArchiver_ == other.unArchiver_ && openStream_ == other.openStream_;
}

std::int32_t ArchiveCache::hashCode() const noexcept {
  const auto identity = [](const void* p) {
    return static_cast<std::int32_t>(std::hash<const void*>{}(p));
  };
  return platform::murmur3::namedProductHash(
      platform::murmur3::kProductSeed, "ArchiveCache",
      {platform::textHash(location_.string()), platform::textHash(cache_.location().string()),
       identity(unArchiver_.get()), identity(openStream_.get())});
}

std::string ArchiveCache::toString() const {
  // The unpackers are objects without fields of their own: their kind is their printed form.
  const auto printed = [](const auto* unpacker) -> std::string_view {
    return dynamic_cast<const UnArchiver::DefaultUnArchiver*>(unpacker) != nullptr
               ? "DefaultUnArchiver"
               : "UnArchiver";
  };
  return platform::printRecord("ArchiveCache", location_.string(), cache_,
                               printed(unArchiver_.get()), printed(openStream_.get()));
}

}  // namespace darezeva::cache
