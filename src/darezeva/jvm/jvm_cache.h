// The runtime cache: the home folder of a Java runtime id (a distribution name and a
// version, a bare version, a bare distribution name, or the URL of an archive), found in
// the runtime index, downloaded and unpacked by the archive cache, or already unpacked.
//
// Runtime ids: split at the first "@", else at the first ":" (neither side checked); else
// an id whose first character is a decimal digit is a version of the default
// distribution (one trailing "+" dropped, then "+" appended: "17" asks for "17+"); else an
// id whose first character is a letter is a distribution at the default version; else
// the id is malformed. An id that contains "://" is the URL of an archive.
//
// The index gives no digest of its archives, so each archive is checked against the
// SHA-256 side file beside it (its URL + ".sha256"): when that file does not exist, one
// warning naming the archive URL goes to standard error and the archive is used as it
// is; when it does not match, the fetch fails with the checksum error. Archives come
// only from the URLs the archive URL rule allows (archive_url_rule.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/jvm/archive_url_rule.h"
#include "darezeva/jvm/jvm_index.h"
#include "darezeva/jvm/runtime_archives.h"
#include "darezeva/jvm/runtime_cache.h"
#include "darezeva/util/artifact.h"
#include "darezeva/util/either.h"
#include "darezeva/util/task.h"
#include "platform/lazy.h"

namespace darezeva::jvm {

// The base of the runtime cache's errors: a message, no cause.
class JvmCacheException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An immutable record, safe to share between threads; a change is a copy.
class JvmCache final : public RuntimeCache {
 public:
  // "Malformed JVM id '" + id + "'".
  class MalformedJvmId;
  // "No index specified".
  class NoIndexSpecified;
  // "JVM " + id + " not found in index: " + reason.
  class JvmNotFoundInIndex;
  // path + " is empty (from " + url + ")".
  class EmptyArchive;
  // path + " does not contain a directory (from " + url + ")".
  class NoDirectoryFoundInArchive;
  // "Unexpected content at the root of " + path + " (from " + url + "): " + names.
  class UnexpectedContentInArchive;
  // The archive URL rule's refusal.
  class ArchiveUrlRefused;

  // The default version request of ids that give only a distribution name.
  static constexpr std::string_view kDefaultVersion = "[1,)";
  // The algorithm name of the side file every archive is checked against.
  static constexpr std::string_view kSideFileAlgorithm = "SHA-256";

  // This machine's os and architecture (raising JvmChannel's error when either is not
  // recognised), the default distribution of the platform, "[1,)", no index, the
  // default archive cache (over the process's default file cache), https archives only.
  [[nodiscard]] static JvmCache apply();

  // "zulu" on "darwin"/"arm64", "liberica" on "windows"/"arm64", else "temurin"; exact.
  [[nodiscard]] static std::string defaultJdkNameFor(std::string_view os,
                                                     std::string_view architecture);
  // defaultJdkNameFor of this machine, or "temurin" when it is not recognised.
  [[nodiscard]] static std::string defaultJdkName();
  // The distribution name and version request of an id (header), or nothing when the
  // id is malformed.
  [[nodiscard]] static std::optional<std::pair<std::string, std::string>> idToNameVersion(
      std::string_view id, const std::optional<std::string>& defaultName,
      const std::optional<std::string>& defaultVersion);
  // A task yielding the home folder inside the unpacked `folder`: its only entry not
  // starting with "." (a folder, links followed), and on "darwin" that folder's
  // "Contents/Home" when it has one. Fails with EmptyArchive, NoDirectoryFoundInArchive,
  // UnexpectedContentInArchive, or a std::runtime_error when the folder cannot be listed.
  [[nodiscard]] static darezeva::util::Task<std::filesystem::path> finalDirectory(
      std::string url, std::filesystem::path folder, std::string os);

  const std::string& os() const noexcept { return f_.os; }
  const std::string& architecture() const noexcept { return f_.architecture; }
  const std::optional<std::string>& defaultJdkNameOpt() const noexcept {
    return f_.defaultJdkNameOpt;
  }
  const std::optional<std::string>& defaultVersionOpt() const noexcept {
    return f_.defaultVersionOpt;
  }
  const std::optional<darezeva::util::Task<JvmIndex>>& index() const noexcept { return f_.index; }
  const std::shared_ptr<const RuntimeArchives>& archiveCache() const noexcept {
    return f_.archiveCache;
  }
  const ArchiveUrlRule& archiveUrlRule() const noexcept { return f_.archiveUrlRule; }
  // The effective default distribution: defaultJdkNameFor(os, architecture) for the
  // empty text, else defaultJdkNameOpt. Computed once per record.
  const std::optional<std::string>& defaultJdkNameOpt0() const;

  [[nodiscard]] JvmCache withIndex(std::optional<darezeva::util::Task<JvmIndex>> index) const;
  [[nodiscard]] JvmCache withArchiveCache(
      std::shared_ptr<const RuntimeArchives> archiveCache) const;
  [[nodiscard]] JvmCache withArchiveUrlRule(ArchiveUrlRule rule) const;
  [[nodiscard]] JvmCache withDefaultJdkNameOpt(std::optional<std::string> name) const;
  [[nodiscard]] JvmCache withDefaultVersionOpt(std::optional<std::string> version) const;
  [[nodiscard]] JvmCache withOs(std::string os) const;
  [[nodiscard]] JvmCache withArchitecture(std::string architecture) const;

  // A task yielding the lookup's reason text or the entries matching the id, lowest
  // version first; fails with MalformedJvmId before it checks that there is an index,
  // then with NoIndexSpecified, and with the index task's failure.
  [[nodiscard]] darezeva::util::Task<
      darezeva::util::Either<std::string, std::vector<JvmIndexEntry>>>
  entries(const std::string& id) const;

  // The home folder of the id: an archive URL fetched directly, else the highest entry
  // of the index; fails with JvmNotFoundInIndex for a reason text of the lookup.
  [[nodiscard]] darezeva::util::Task<std::string> get(const std::string& id) const override;
  // The home folder of one entry (a changing artifact when its version ends with
  // "SNAPSHOT").
  [[nodiscard]] darezeva::util::Task<std::string> get(const JvmIndexEntry& entry) const;
  // The home folder of the archive at one artifact; the archive cache's artifact error
  // fails the task.
  [[nodiscard]] darezeva::util::Task<std::string> get(
      const darezeva::util::Artifact& artifact) const;

  // The same three levels without downloading: the home folder when the runtime is
  // already unpacked, else nothing. Over entries, the highest unpacked one wins.
  [[nodiscard]] darezeva::util::Task<std::optional<std::string>> getIfInstalled(
      const std::string& id) const override;
  [[nodiscard]] darezeva::util::Task<std::optional<std::string>> getIfInstalled(
      const JvmIndexEntry& entry) const;
  [[nodiscard]] darezeva::util::Task<std::optional<std::string>> getIfInstalled(
      const darezeva::util::Artifact& artifact) const;

  // "JvmCache(" + the seven fields + ")".
  std::string toString() const override;
  bool equals(const RuntimeCache& other) const override;
  std::int32_t hashCode() const override;
  friend bool operator==(const JvmCache& a, const JvmCache& b);

 private:
  [[nodiscard]] darezeva::util::Artifact entryArtifact(const JvmIndexEntry& entry) const;
  [[nodiscard]] darezeva::util::Task<RuntimeArchives::InstalledFolder> fetch(
      const darezeva::util::Artifact& artifact, bool download) const;

  // The fields in declaration order, the defaults apply() does not fill in from the machine.
  struct Fields {
    std::string os;
    std::string architecture;
    std::optional<std::string> defaultJdkNameOpt = std::string();
    std::optional<std::string> defaultVersionOpt = std::string(kDefaultVersion);
    std::optional<darezeva::util::Task<JvmIndex>> index = std::nullopt;
    std::shared_ptr<const RuntimeArchives> archiveCache;
    ArchiveUrlRule archiveUrlRule = ArchiveUrlRule();
  };

  // Raises std::invalid_argument when `fields` have no archive cache.
  explicit JvmCache(Fields fields);
  // A copy whose fields `change` has changed.
  template <class Change>
  [[nodiscard]] JvmCache copied(Change&& change) const;

  Fields f_;
  std::shared_ptr<platform::OnceValue<std::optional<std::string>>> defaultJdkNameOpt0_;
};

class JvmCache::MalformedJvmId final : public JvmCacheException {
 public:
  explicit MalformedJvmId(std::string id)
      : JvmCacheException("Malformed JVM id '" + id + "'"), id_(std::move(id)) {}
  const std::string& id() const noexcept { return id_; }

 private:
  std::string id_;
};

class JvmCache::NoIndexSpecified final : public JvmCacheException {
 public:
  NoIndexSpecified() : JvmCacheException("No index specified") {}
};

class JvmCache::JvmNotFoundInIndex final : public JvmCacheException {
 public:
  JvmNotFoundInIndex(std::string id, std::string reason)
      : JvmCacheException("JVM " + id + " not found in index: " + reason),
        id_(std::move(id)),
        reason_(std::move(reason)) {}
  const std::string& id() const noexcept { return id_; }
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string id_;
  std::string reason_;
};

// The unpacked folder and the archive URL of the archive-content errors.
class ArchiveContentError : public JvmCacheException {
 public:
  ArchiveContentError(const std::string& message, std::filesystem::path folder, std::string url)
      : JvmCacheException(message), folder_(std::move(folder)), url_(std::move(url)) {}
  const std::filesystem::path& folder() const noexcept { return folder_; }
  const std::string& url() const noexcept { return url_; }

 private:
  std::filesystem::path folder_;
  std::string url_;
};

class JvmCache::EmptyArchive final : public ArchiveContentError {
 public:
  EmptyArchive(std::filesystem::path folder, std::string url)
      : ArchiveContentError(folder.string() + " is empty (from " + url + ")", folder, url) {}
};

class JvmCache::NoDirectoryFoundInArchive final : public ArchiveContentError {
 public:
  NoDirectoryFoundInArchive(std::filesystem::path folder, std::string url)
      : ArchiveContentError(folder.string() + " does not contain a directory (from " + url + ")",
                            folder, url) {}
};

class JvmCache::UnexpectedContentInArchive final : public ArchiveContentError {
 public:
  UnexpectedContentInArchive(std::filesystem::path folder, std::string url,
                             std::vector<std::string> names);
  const std::vector<std::string>& names() const noexcept { return names_; }

 private:
  std::vector<std::string> names_;
};

class JvmCache::ArchiveUrlRefused final : public JvmCacheException {
 public:
  explicit ArchiveUrlRefused(const std::string& reason) : JvmCacheException(reason) {}
};

}  // namespace darezeva::jvm
