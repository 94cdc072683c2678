/*
 * Unpacks an archive along one of two paths, once the destination exists and its real path is
 * known. A single compressed file is decompressed here, through inputStream and a copy loop; the
 * other types go to extractArchive with a format and an outer compression, ar by way of
 * ArUnArchiver. Both paths work under the same limits_, taken from the process settings unless the
 * constructor was given others.
 */
#include "darezeva/cache/unarchiver.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <system_error>

#include "darezeva/cache/archive_extractor.h"
#include "darezeva/cache/decompressing_stream.h"
#include "platform/io_error.h"
#include "platform/unique_fd.h"

namespace darezeva::cache {
namespace {

using DefaultUnArchiver = UnArchiver::DefaultUnArchiver;

constexpr std::size_t kCopyBufferSize = 16384;

[[noreturn]] void raiseFolderError(const std::filesystem::path& dir, const std::error_code& ec) {
  throw platform::IoError("Cannot create the folder " + dir.string() + ": " + ec.message(),
                          ec.value());
}

// Creates `dir` with its missing parents and returns its real path: the archive library
// refuses to write below a symbolic link, and a cache root may well be reached through one.
std::filesystem::path prepareDestination(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) raiseFolderError(dir, ec);
  // Resolving fails on a path that does not exist, so it has to follow the creation.
  auto real = std::filesystem::canonical(dir, ec);
  if (ec) raiseFolderError(dir, ec);
  return real;
}

// Zip and plain tar both end at kNone: a zip compresses its entries one by one and has no outer
// layer. A new compressed tar type needs its own line here, or it would be read as plain tar.
ArchiveCompression compressionOf(const ArchiveType& type) {
  if (type == ArchiveType::Tgz) return ArchiveCompression::kGzip;
  if (type == ArchiveType::Tbz2) return ArchiveCompression::kBzip2;
  if (type == ArchiveType::Txz) return ArchiveCompression::kXz;
  if (type == ArchiveType::Tzst) return ArchiveCompression::kZstd;
  return ArchiveCompression::kNone;
}

// One write may take fewer bytes than it was given, so the loop moves on by what was taken: if
// 10000 of 16384 bytes go out, the next call gets the remaining 6384.
void writeAll(int fd, const std::byte* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // An interrupted call has written nothing, so the same range is simply tried again.
      if (errno == EINTR) continue;
      throw platform::IoError::fromErrno(path);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The one file a single compressed file holds: the archive's name less the type's suffix.
void decompressFile(const DefaultUnArchiver& unArchiver, const ArchiveType& type,
                    const std::filesystem::path& archive, const std::filesystem::path& dir) {
  const std::string_view suffix = type == ArchiveType::Gzip ? ".gz" : ".xz";
  std::string name = archive.filename().string();
  // A file named only by the suffix keeps its name: the empty name would be the folder.
  if (name.ends_with(suffix) && name.size() > suffix.size())
    name.resize(name.size() - suffix.size());
  const std::string output = (dir / name).string();

  // Built before the output is opened, so a type that inputStream refuses neither creates nor
  // truncates a file.
  auto in =
      unArchiver.inputStream(type, std::make_unique<platform::FileInputStream>(archive.string()));
  // With O_NOFOLLOW a symbolic link already standing under the output name makes the open fail,
  // instead of sending the data to the link's target.
  platform::UniqueFd out(
      ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out) throw platform::IoError::fromErrno(output);
  try {
    std::array<std::byte, kCopyBufferSize> buffer;
    UnpackBudget budget(unArchiver.limits());
    budget.startEntry(std::nullopt);
    std::int64_t total = 0;
    while (const std::size_t n = in->read(buffer)) {
      total += static_cast<std::int64_t>(n);
      // The total includes the block just read and is reported before that block is written, so a
      // block the budget refuses never reaches the disk. Two full blocks report 16384, then 32768.
      budget.reachData(total);
      writeAll(out.get(), buffer.data(), n, output);
    }
    // Some file systems report a failed write only on close; checking inside the try lets such a
    // file be removed too.
    if (out.close() != 0) throw platform::IoError::fromErrno(output);
  } catch (...) {
    // A cut or refused file is no file: nothing half-written stays.
    (void)::unlink(output.c_str());
    throw;
  }
}

}  // namespace

DefaultUnArchiver::DefaultUnArchiver() : limits_(UnpackLimits::process()) {}

void DefaultUnArchiver::extract(const ArchiveType& type, const std::filesystem::path& archive,
                                const std::filesystem::path& destDir, bool overwrite) const {
  const std::filesystem::path root = prepareDestination(destDir);
  if (type.singleFile()) {
    decompressFile(*this, type, archive, root);
  } else if (type == ArchiveType::Ar) {
    ArUnArchiver ar(limits_);
    ar.setSourceFile(archive);
    ar.setDestDirectory(root);
    ar.setOverwrite(overwrite);
    ar.extract();
  } else {
    // Whatever is left besides zip counts as tar: Tgz becomes kTar with kGzip.
    const ArchiveFormat format =
        type == ArchiveType::Zip ? ArchiveFormat::kZip : ArchiveFormat::kTar;
    extractArchive(format, compressionOf(type), {archive, root, overwrite, limits_});
  }
}

std::unique_ptr<platform::InputStream> DefaultUnArchiver::inputStream(
    const ArchiveType& type, std::unique_ptr<platform::InputStream> source) const {
  if (type == ArchiveType::Gzip) return std::make_unique<GzipInputStream>(std::move(source));
  if (type == ArchiveType::Xz) return std::make_unique<XzInputStream>(std::move(source));
  throw std::invalid_argument("Not a single compressed file type: " + type.toString());
}

// The source and destination must have been set before this call, since both are passed on as they
// stand.
void DefaultUnArchiver::ArUnArchiver::extract() const {
  extractArchive(ArchiveFormat::kAr, ArchiveCompression::kNone,
                 {source_, dest_, overwrite_, limits_});
}

}  // namespace darezeva::cache
