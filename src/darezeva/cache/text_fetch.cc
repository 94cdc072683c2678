// The texts the repositories read through the cache: cached files, folder pages and
// their links, and the listings of local folders used in place.
#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "darezeva/cache/cache_env.h"
#include "darezeva/cache/cache_locks.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/internal/download_result.h"
#include "darezeva/cache/internal/opened_file.h"
#include "darezeva/cache/internal/transfer_settings.h"
#include "darezeva/util/web_page.h"
#include "darezeva/util/xml_escape.h"
#include "platform/fd_io.h"
#include "platform/io_error.h"
#include "platform/lazy.h"
#include "platform/unique_fd.h"
#include "platform/url.h"
#include "platform/utf16.h"
#include "platform/well_formed_utf8.h"

namespace darezeva::cache {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDirectoryEntry = ".directory";
constexpr std::string_view kLinksSuffix = "/.links";

std::string utf8Text(std::string bytes) {
  std::string storage;
  const std::string_view text = platform::wellFormedUtf8(bytes, storage);
  if (text.data() == bytes.data()) return bytes;
  return std::string(text);
}

std::string joined(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += '\n';
    out += entries[i];
  }
  return out;
}

platform::ComputationCounter canonicalPaths;

}  // namespace

std::size_t FileCache::canonicalPathComputations() noexcept { return canonicalPaths.count(); }

std::string FileCache::canonicalPath(const fs::path& file) {
  canonicalPaths.add();
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(file, error);
  return (error ? fs::absolute(file).lexically_normal() : canonical).string();
}

bool FileCache::insideCache(const fs::path& location, const fs::path& file) {
  std::string prefix = canonicalPath(location);
  if (prefix.ends_with('/')) prefix.pop_back();
  prefix += '/';
  return canonicalPath(file).starts_with(prefix);
}

std::string FileCache::notFound(const fs::path& file) { return canonicalPath(file) + " not found"; }

std::vector<std::string> FileCache::folderEntries(const fs::path& folder) {
  std::vector<std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    std::error_code error;
    if (entry.is_directory(error)) name += '/';
    entries.push_back(std::move(name));
  }
  std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    return platform::compareUtf16(a, b) < 0;
  });
  return entries;
}

std::string FileCache::folderLinks(const fs::path& folder) { return joined(folderEntries(folder)); }

std::string FileCache::folderPage(const fs::path& folder) {
  std::string items;
  for (const std::string& entry : folderEntries(folder)) {
    // Written into an attribute value and into text: no name can close the quoted value or
    // open an element.
    const std::string name = util::xmlEscaped(entry, {.quote = true});
    items += "<li><a href=\"" + name + "\">" + name + "</a></li>";
  }
  return "<!DOCTYPE html>\n<html>\n<head></head>\n<body>\n<ul>\n" + items +
         "\n</ul>\n</body>\n</html>\n" + std::string(17, ' ');
}

util::Either<std::string, std::string> FileCache::read(const fs::path& file, bool links,
                                                       const util::Artifact& artifact) const {
  using Result = util::Either<std::string, std::string>;
  try {
    if (!links) {
      std::optional<std::string> bytes = readTextBytes(file);
      if (!bytes) return std::unexpected(oversizedText(file, artifact));
      return Result(utf8Text(std::move(*bytes)));
    }
    if (file.filename() == kDirectoryEntry) {
      const fs::path linksFile = auxiliaryFile(file, "links");
      std::error_code error;
      if (fs::is_regular_file(linksFile, error)) {
        std::optional<std::string> bytes = readTextBytes(linksFile);
        if (!bytes) return std::unexpected(oversizedText(file, artifact));
        return Result(utf8Text(std::move(*bytes)));
      }
    }
    std::optional<std::string> page = readTextBytes(file);
    if (!page) return std::unexpected(oversizedText(file, artifact));
    return Result(joined(util::WebPage::listElements(artifact.url(), utf8Text(std::move(*page)))));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    return std::unexpected("Could not read (file:" + canonicalPath(file) + "): " + failure.what());
  }
}

std::string FileCache::textTooLarge(const util::Artifact& artifact) const {
  return "Text too large: " + platform::maskedUrl(artifact.url()) + " holds more than " +
         std::to_string(rep_->f.maxTextBytes) + " bytes (the bound set by " +
         CacheEnv::textMaxBytes().envName() + " or " + CacheEnv::textMaxBytes().propName() + ")";
}

std::string FileCache::oversizedText(const fs::path& file, const util::Artifact& artifact) const {
  const std::string refusal = textTooLarge(artifact);
  // A local file used in place is the user's own, never removed.
  if (!insideCache(location(), file)) return refusal;
  const auto stillTooLarge = [&] {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (!error) return size > static_cast<std::uintmax_t>(rep_->f.maxTextBytes);
    // Not a regular file of a size (a device in place of one): too large all the same.
    return fs::exists(fs::symlink_status(file, error));
  };
  // Under the file's lock: whoever holds it is putting another copy in place, which
  // stays; so does a copy that meanwhile fits the bound. A lock that cannot be had
  // leaves the file for the next fetch to refuse.
  try {
    (void)CacheLocks::withLockOr(
        location(), file,
        [&] {
          if (!stillTooLarge()) return false;
          std::error_code ignored;
          fs::remove(file, ignored);
          clearAuxiliaryFiles(file);
          return true;
        },
        [] { return std::optional<bool>(false); });
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
  }
  return refusal;
}

std::vector<core::Repository::Fetch> FileCache::fetchs() const {
  std::vector<core::Repository::Fetch> fetches;
  fetches.reserve(rep_->f.cachePolicies.size());
  for (const CachePolicy policy : rep_->f.cachePolicies) {
    fetches.emplace_back([self = *this, policy](const util::Artifact& artifact) {
      return self.fetchPerPolicy(artifact, policy);
    });
  }
  return fetches;
}

util::EitherT<std::string, std::string> FileCache::fetchPerPolicy(const util::Artifact& artifact,
                                                                  CachePolicy policy) const {
  const bool links = artifact.url().ends_with(kLinksSuffix);
  // "/.links" asks for the folder URL itself, which ends with "/".
  const util::Artifact fetched =
      links ? artifact.withUrl(artifact.url().substr(0, artifact.url().size() - 6)) : artifact;
  // A file used in place is opened by the look that finds it, and read through that
  // descriptor: one call fewer, and no other file can take its place in between.
  std::shared_ptr<internal::OpenedFile> opened =
      !links && fetched.url().starts_with("file:/") && !localArtifactsShouldBeCached()
          ? std::make_shared<internal::OpenedFile>()
          : nullptr;
  // The transfer itself stops at the bound, so an oversized text is never kept.
  return util::EitherT<std::string, std::string>(
      boundedForTexts()
          .filePerPolicy(fetched, policy, rep_->f.retry, opened)
          .run()
          .map([self = *this, links, fetched,
                opened](const util::Either<ErrorPtr, fs::path>& file)
                   -> util::Either<std::string, std::string> {
            if (!file && opened) opened->drop();
            if (!file && internal::causedBy<internal::BodyTooLargeError>(*file.error())) {
              return std::unexpected(self.textTooLarge(fetched));
            }
            if (!file) return std::unexpected(std::string(file.error()->what()));
            return self.fetchedText(*file, links, fetched,
                                    opened ? opened->take(*file) : platform::UniqueFd());
          }));
}

std::optional<util::Either<std::string, std::string>> FileCache::openedText(
    const fs::path& file, const util::Artifact& artifact, platform::UniqueFd fd) const {
  using Text = util::Either<std::string, std::string>;
  // Not blocking: a FIFO put in place of a file reads as what its writer has sent.
  if (!fd) fd = platform::openForReading(file);
  if (!fd) return std::nullopt;
  const auto bound = static_cast<std::size_t>(maxTextBytes());
  std::string bytes;
  const int error = platform::readAllOfFile(fd.get(), bytes, bound);
  // A folder opens too, and is told apart by its first read.
  if (error == EISDIR) return std::nullopt;
  if (error != 0) {
    return Text(std::unexpected("Could not read (file:" + canonicalPath(file) +
                                "): " + platform::IoError::fromErrno(file.string(), error).what()));
  }
  if (bytes.size() > bound) return Text(std::unexpected(oversizedText(file, artifact)));
  return Text(utf8Text(std::move(bytes)));
}

util::Either<std::string, std::string> FileCache::fetchedText(
    const fs::path& file, bool links, const util::Artifact& artifact,
    platform::UniqueFd fd) const {
  using Text = util::Either<std::string, std::string>;
  // The common case first: a file read whole through the descriptor whose opening shows
  // that it exists, without a look at its kind before. Whatever cannot be opened, and a
  // folder, take the way below, which tells what they are.
  if (!links) {
    if (std::optional<Text> text = openedText(file, artifact, std::move(fd))) {
      return std::move(*text);
    }
  }
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (!fs::exists(status)) return std::unexpected(notFound(file));
  if (!fs::is_directory(status)) return read(file, links, artifact);
  if (artifact.url().starts_with("file:")) {
    try {
      return Text(links ? folderLinks(file) : folderPage(file));
    } catch (const fs::filesystem_error& failure) {
      return std::unexpected("Could not read (file:" + canonicalPath(file) +
                             "): " + failure.what());
    }
  }
  const fs::path page = file / kDirectoryEntry;
  const fs::file_status pageStatus = fs::status(page, error);
  if (!fs::exists(pageStatus)) return std::unexpected(notFound(page));
  if (fs::is_directory(pageStatus)) {
    return std::unexpected("Woops: " + canonicalPath(file) + " is a directory");
  }
  return read(page, links, artifact);
}

}  // namespace darezeva::cache
