/*
 * Lists and extracts ZIP entries with libarchive, reading the archive afresh on each pass.
 * IndexJar::open makes one pass to collect the names of regular files and then closes the file;
 * contains answers from that list, while read opens the path again and scans up to the wanted
 * entry. An IndexJar therefore holds no descriptor, and read sees the file as it is at that
 * moment.
 */
#include "darezeva/jvm/index_jar.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "darezeva/jvm/jvm_index.h"
#include "platform/unique_fd.h"

namespace darezeva::jvm {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

struct ArchiveCloser {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

[[noreturn]] void raise(const std::filesystem::path& file, const std::string& reason) {
  throw JvmIndexError(file.string() + ": " + reason, nullptr);
}

std::string readerMessage(archive* a) {
  const char* message = archive_error_string(a);
  return message != nullptr ? message : "unreadable ZIP archive";
}

// A reader of the archive positioned before its first entry. The descriptor is opened
// here, close-on-exec, and lives as long as the reader.
class ZipReader {
 public:
  explicit ZipReader(const std::filesystem::path& file) : file_(file) {
    fd_ = platform::UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_) raise(file, std::strerror(errno));
    reader_.reset(archive_read_new());
    if (!reader_) raise(file, "out of memory");
    archive_read_support_format_zip(reader_.get());
    // Entry names are decoded as UTF-8 whatever the process's locale is.
    archive_read_set_format_option(reader_.get(), "zip", "hdrcharset", "UTF-8");
    if (archive_read_open_fd(reader_.get(), fd_.get(), kBlockSize) != ARCHIVE_OK) {
      raise(file, readerMessage(reader_.get()));
    }
  }

  // The next entry, or null at the end of the archive; raises on a damaged archive.
  archive_entry* next() {
    // The entry belongs to the reader and is valid only until the following call.
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader_.get(), &entry);
    if (status == ARCHIVE_EOF) return nullptr;
    // ARCHIVE_WARN is -20 and worse results are lower, so an entry with only a warning is still
    // returned, while ARCHIVE_FAILED (-25) and ARCHIVE_FATAL (-30) raise.
    if (status < ARCHIVE_WARN) raise(file_, readerMessage(reader_.get()));
    return entry;
  }

  static std::string nameOf(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (name == nullptr) name = archive_entry_pathname(entry);
    return name != nullptr ? name : "";
  }

  // Reads the entry that next returned last, so it must be called before next moves on.
  std::string readData() {
    std::string out;
    char buffer[kBlockSize];
    for (;;) {
      const la_ssize_t n = archive_read_data(reader_.get(), buffer, sizeof buffer);
      if (n < 0) raise(file_, readerMessage(reader_.get()));
      if (n == 0) return out;
      // Checked against the bytes really unpacked and before they are appended, so the text never
      // grows past 67108864 bytes; an entry of exactly that size passes.
      if (out.size() + static_cast<std::size_t>(n) > IndexJar::kMaxEntryBytes) {
        raise(file_, "entry larger than " + std::to_string(IndexJar::kMaxEntryBytes) + " bytes");
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  // A reference, so the caller's path must outlive the reader.
  const std::filesystem::path& file_;
  // Declared before reader_ so that it is destroyed after it: the archive is freed while its
  // descriptor is still open.
  platform::UniqueFd fd_;
  ArchivePtr reader_;
};

}  // namespace

IndexJar IndexJar::open(const std::filesystem::path& file) {
  ZipReader reader(file);
  std::vector<std::string> names;
  while (archive_entry* entry = reader.next()) {
    if (archive_entry_filetype(entry) == AE_IFREG) names.push_back(ZipReader::nameOf(entry));
  }
  return IndexJar(file, std::move(names));
}

bool IndexJar::contains(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::string IndexJar::read(std::string_view name) const {
  ZipReader reader(file_);
  while (archive_entry* entry = reader.next()) {
    // When several entries share the name, the first one in the archive wins.
    if (archive_entry_filetype(entry) == AE_IFREG && ZipReader::nameOf(entry) == name) {
      return reader.readData();
    }
  }
  raise(file_, "no entry " + std::string(name));
}

}  // namespace darezeva::jvm
