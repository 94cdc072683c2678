#include "darezeva/cache/archive_extractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/cache/entry_path.h"
#include "darezeva/cache/unpack_error.h"
#include "platform/io_error.h"
#include "platform/unique_fd.h"

namespace darezeva::cache {
namespace {

constexpr std::size_t kReadBlockSize = 128 * 1024;

// Times and permission bits restored; never through a symbolic link, never a ".." element.
// Absolute names are refused by our own check instead of the library's, which would refuse
// the absolute paths every entry is written at.
constexpr int kDiskOptions =
    ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;
using Writer = std::unique_ptr<archive, WriterFree>;

// The library's description of its last failure, with the system's reason when it has one.
std::string libraryMessage(archive* a) {
  const char* text = archive_error_string(a);
  std::string message = text != nullptr ? text : "unknown error";
  const int error = archive_errno(a);
  if (error > 0) {
    const std::string reason = std::strerror(error);
    if (message.find(reason) == std::string::npos) message += ": " + reason;
  }
  return message;
}

// Makes UTF-8 the character set of the calling thread while it lives. The library converts
// the names it reads into the locale's character set, and in the "C" locale of a program
// that never calls setlocale every name beyond ASCII would be lost; file names on disk are
// UTF-8 bytes. The process's locale is left alone.
class ScopedUtf8Locale {
 public:
  ScopedUtf8Locale() {
    // Made once and kept for the life of the process: a locale in use by one thread must
    // not be freed by another.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 != locale_t{}) previous_ = ::uselocale(utf8);
  }
  ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
  ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;
  ~ScopedUtf8Locale() {
    if (previous_ != locale_t{}) ::uselocale(previous_);
  }

 private:
  locale_t previous_{};
};

class Extraction {
 public:
  Extraction(const ExtractionSettings& settings, ArchiveFormat format)
      : settings_(settings),
        format_(format),
        root_(settings.destination.string()),
        budget_(settings.limits) {}

  void run(ArchiveCompression compression) {
    const ScopedUtf8Locale utf8;
    platform::UniqueFd fd(::open(settings_.source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) failOpening(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) failOpening(errno);
    // Reading a folder would fail later with a vaguer message.
    if (S_ISDIR(st.st_mode)) failOpening(EISDIR);

    Reader reader(newReader(compression));
    if (archive_read_open_fd(reader.get(), fd.get(), kReadBlockSize) != ARCHIVE_OK) {
      failReading(reader.get());
    }
    disk_.reset(archive_write_disk_new());
    if (!disk_ || archive_write_disk_set_options(disk_.get(), kDiskOptions) != ARCHIVE_OK) {
      throw std::bad_alloc();
    }
    try {
      while (true) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) failReading(reader.get());
        write(reader.get(), entry);
      }
    } catch (...) {
      // Removed while its folders are still writable: the writer gives the folders their
      // recorded modes only when it is closed.
      if (pending_) removeFailedEntry(*pending_);
      throw;
    }
    // The writer reports a write that failed (a full disk among them) as a mere warning.
    if (archive_write_close(disk_.get()) != ARCHIVE_OK)
      failWriting({}, libraryMessage(disk_.get()));
  }

 private:
  archive* newReader(ArchiveCompression compression) const {
    archive* a = archive_read_new();
    if (a == nullptr) throw std::bad_alloc();
    int r = ARCHIVE_OK;
    switch (compression) {
      case ArchiveCompression::kNone:
        r = archive_read_support_filter_none(a);
        break;
      case ArchiveCompression::kGzip:
        r = archive_read_support_filter_gzip(a);
        break;
      case ArchiveCompression::kBzip2:
        r = archive_read_support_filter_bzip2(a);
        break;
      case ArchiveCompression::kXz:
        r = archive_read_support_filter_xz(a);
        break;
      case ArchiveCompression::kZstd:
        r = archive_read_support_filter_zstd(a);
        break;
    }
    switch (format_) {
      case ArchiveFormat::kZip:
        // The seekable reader reads the central directory, which alone records the Unix
        // modes (and so the symbolic links) of the entries.
        if (r == ARCHIVE_OK) r = archive_read_support_format_zip_seekable(a);
        if (r == ARCHIVE_OK) r = archive_read_set_format_option(a, "zip", "hdrcharset", "UTF-8");
        break;
      case ArchiveFormat::kTar:
        if (r == ARCHIVE_OK) r = archive_read_support_format_tar(a);
        break;
      case ArchiveFormat::kAr:
        if (r == ARCHIVE_OK) r = archive_read_support_format_ar(a);
        break;
    }
    if (r != ARCHIVE_OK) {
      const std::string message = libraryMessage(a);
      archive_read_free(a);
      throw UnpackError("Cannot unpack " + settings_.source.string() + ": " + message);
    }
    return a;
  }

  void write(archive* reader, archive_entry* entry) {
    // The size an entry declares counts before anything is written: a sparse file holds
    // what it declares, whatever little data the archive carries for it.
    budget_.startEntry(archive_entry_size_is_set(entry)
                           ? std::optional<std::int64_t>(archive_entry_size(entry))
                           : std::nullopt);
    const char* rawName = archive_entry_pathname(entry);
    if (rawName == nullptr) {
      throw UnpackError("Cannot unpack " + settings_.source.string() + ": the name of entry " +
                        std::to_string(budget_.entries()) +
                        " cannot be read: " + libraryMessage(reader));
    }
    const std::string name = rawName;
    // The GNU ar symbol index and name table are no members (the library may hand them on).
    if (format_ == ArchiveFormat::kAr && (name == "/" || name == "//")) return;
    if (format_ == ArchiveFormat::kAr) archive_entry_set_filetype(entry, AE_IFREG);

    const auto path = entryPathBelow(name);
    if (!path)
      refuse(name, name.starts_with('/') ? "its path is absolute"
                                         : "its path leads outside the destination folder");
    const char* hardLink = archive_entry_hardlink(entry);
    const auto type = archive_entry_filetype(entry);
    if (path->empty()) {
      // The folder itself: its mode and time are the caller's.
      if (hardLink == nullptr && type == AE_IFDIR) return;
      refuse(name, "it names the destination folder itself");
    }
    const std::string target = root_ + "/" + *path;
    if (hardLink != nullptr) {
      archive_entry_copy_hardlink(entry, checkHardLink(name, *path, hardLink).c_str());
    } else if (type == AE_IFLNK) {
      const char* rawLink = archive_entry_symlink(entry);
      const std::string link = rawLink != nullptr ? rawLink : "";
      if (!symbolicLinkStaysBelow(*path, link)) {
        refuse(name,
               "it is a symbolic link to " + link + ", which leads outside the destination folder");
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      refuse(name, "it is not a file, a folder or a link");
    }
    if (!settings_.overwrite && keepsExisting(target, entry)) return;

    archive_entry_copy_pathname(entry, target.c_str());
    mode_t perm = archive_entry_perm(entry) & 0777;
    if (format_ == ArchiveFormat::kAr && perm == 0) perm = 0666;  // the default of a new file
    archive_entry_set_perm(entry, perm);

    // From here on a failure removes the entry: finishing it (which the writer does even
    // when it is closed after a failure) would give it its declared size, zero-filled, and
    // its time, and a later unpacking into the same folder would keep it as written.
    pending_ = *path;
    if (archive_write_header(disk_.get(), entry) != ARCHIVE_OK) {
      failWriting(name, libraryMessage(disk_.get()));
    }
    copyData(reader, name);
    if (archive_write_finish_entry(disk_.get()) != ARCHIVE_OK) {
      failWriting(name, libraryMessage(disk_.get()));
    }
    pending_.reset();
  }

  // Removes what a failed entry at `path` (below the root) left, unless it is a folder
  // (which may hold earlier entries) or lies behind a symbolic link (the writer refused
  // the entry then, and wrote nothing).
  void removeFailedEntry(const std::string& path) const {
    std::string at = root_;
    std::size_t begin = 0;
    while (true) {
      const std::size_t slash = path.find('/', begin);
      const bool last = slash == std::string::npos;
      at += '/';
      at += path.substr(begin, last ? std::string::npos : slash - begin);
      struct stat st {};
      if (::lstat(at.c_str(), &st) != 0) return;
      if (last) {
        if (!S_ISDIR(st.st_mode)) (void)::unlink(at.c_str());
        return;
      }
      if (!S_ISDIR(st.st_mode)) return;
      begin = slash + 1;
    }
  }

  // The path below the root a hard link entry links to. Refuses a target that lies outside,
  // and a symbolic link as target when its own target would lead outside from the new
  // link's place (a hard link to a symbolic link is a symbolic link there).
  std::string checkHardLink(const std::string& name, const std::string& path,
                            const char* linkName) {
    const auto linked = entryPathBelow(linkName);
    if (!linked || linked->empty()) {
      refuse(name, std::string("it is a hard link to ") + linkName +
                       ", which lies outside the destination folder");
    }
    const std::string linkedPath = root_ + "/" + *linked;
    struct stat st {};
    if (::lstat(linkedPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
      const ssize_t n = ::readlink(linkedPath.c_str(), link.data(), link.size());
      link.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      if (!symbolicLinkStaysBelow(path, link)) {
        refuse(name, "it is a hard link to a symbolic link to " + link +
                         ", which leads outside the destination folder from " + path);
      }
    }
    // The library refuses a linked path that passes through a symbolic link itself.
    return linkedPath;
  }

  // With overwrite off: whether an existing non-folder at `target` stays, its modification
  // time not being older than the entry's.
  static bool keepsExisting(const std::string& target, archive_entry* entry) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    const time_t seconds = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
    const long nanos = archive_entry_mtime_is_set(entry) ? archive_entry_mtime_nsec(entry) : 0;
    if (st.st_mtim.tv_sec != seconds) return st.st_mtim.tv_sec > seconds;
    return st.st_mtim.tv_nsec >= nanos;
  }

  void copyData(archive* reader, const std::string& name) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
      const int r = archive_read_data_block(reader, &block, &size, &offset);
      if (r == ARCHIVE_EOF) return;
      if (r < ARCHIVE_WARN) failReading(reader);
      budget_.reachData(offset + static_cast<std::int64_t>(size));
      // A short or failed write(2) comes back as a warning.
      if (archive_write_data_block(disk_.get(), block, size, offset) != ARCHIVE_OK) {
        failWriting(name, libraryMessage(disk_.get()));
      }
    }
  }

  [[noreturn]] void refuse(const std::string& name, const std::string& why) const {
    throw UnpackError("Cannot unpack " + settings_.source.string() + ": refused the entry " + name +
                      ": " + why);
  }

  [[noreturn]] void failWriting(const std::string& name, const std::string& message) const {
    std::string text = "Cannot unpack " + settings_.source.string() + ": ";
    if (!name.empty()) text += "cannot write the entry " + name + ": ";
    throw UnpackError(text + message);
  }

  // A failure to open or read the archive, with `cause` nested. The reading errors of ar
  // archives carry the archive's absolute path.
  template <class Cause>
  [[noreturn]] void failReading(const Cause& cause, const std::string& detail) const {
    try {
      throw cause;
    } catch (...) {
      if (format_ == ArchiveFormat::kAr) {
        std::throw_with_nested(UnpackError("Error while expanding " +
                                           std::filesystem::absolute(settings_.source).string()));
      }
      std::throw_with_nested(
          UnpackError("Cannot unpack " + settings_.source.string() + ": " + detail));
    }
  }
  [[noreturn]] void failReading(archive* reader) const {
    const std::string message = libraryMessage(reader);
    failReading(UnpackError(message), message);
  }
  [[noreturn]] void failOpening(int error) const {
    failReading(platform::IoError::fromErrno(settings_.source.string(), error),
                std::strerror(error));
  }

  const ExtractionSettings& settings_;
  ArchiveFormat format_;
  std::string root_;
  Writer disk_;
  UnpackBudget budget_;
  // The entry being written, below the root, until it is complete.
  std::optional<std::string> pending_;
};

// What the library reports for damaged data (its file-format error) and for misuse, as
// opposed to a refusal of the system.
bool isFormatFailure(archive* a) {
  const int error = archive_errno(a);
  return error <= 0 || error == EILSEQ || error == EINVAL;
}

}  // namespace

bool readZipThrough(const std::filesystem::path& zip, const UnpackLimits& limits) {
  platform::UniqueFd fd(::open(zip.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw platform::IoError::fromErrno(zip.string());
  Reader reader(archive_read_new());
  if (!reader) throw std::bad_alloc();
  if (archive_read_support_format_zip_seekable(reader.get()) != ARCHIVE_OK ||
      archive_read_open_fd(reader.get(), fd.get(), kReadBlockSize) != ARCHIVE_OK) {
    const std::string message = libraryMessage(reader.get());
    if (!isFormatFailure(reader.get()))
      throw platform::IoError(message, archive_errno(reader.get()));
    throw UnpackError("Cannot open " + zip.string() + ": " + message);
  }
  std::vector<std::byte> buffer(std::size_t{65536});
  // A failure's kind decides: damage gives false, a refusal of the system is raised.
  auto failed = [&reader] {
    if (isFormatFailure(reader.get())) return false;
    throw platform::IoError(libraryMessage(reader.get()), archive_errno(reader.get()));
  };
  // Unpacking the archive would stop at its limits: reading it through stops there too.
  UnpackBudget budget(limits);
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) return true;
    if (r < ARCHIVE_WARN) return failed();
    budget.startEntry(archive_entry_size_is_set(entry)
                          ? std::optional<std::int64_t>(archive_entry_size(entry))
                          : std::nullopt);
    std::int64_t read = 0;
    while (true) {
      const la_ssize_t n = archive_read_data(reader.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) return failed();
      read += n;
      budget.reachData(read);
    }
  }
}

void extractArchive(ArchiveFormat format, ArchiveCompression compression,
                    const ExtractionSettings& settings) {
  Extraction(settings, format).run(compression);
}

}  // namespace darezeva::cache
