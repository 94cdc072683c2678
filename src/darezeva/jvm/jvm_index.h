// The runtime index: for each operating system and CPU architecture, the Java runtime
// distributions that can be installed, their versions, and for each version the archive
// to download, written as a descriptor: an archive type name, "+", and the archive's URL.
//
// The index is read from one of two JSON documents of the index module's JAR: the short
// document of one platform ("darezeva/jvm/indices/v1/" + os + "-" + architecture +
// ".json", distribution names without prefix) or the full document ("index.json", every
// platform, distribution names stored with the prefix "jdk@"). Every object level may be
// null (an empty map), holds at most 1024 members (repeated names count each time, the
// last one wins), and a descriptor may be null: such an entry reads as absent, and a
// lookup that reaches it reports "Missing url descriptor for " + name + " " + version.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/cache/archive_type.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/core/repository.h"
#include "darezeva/jvm/jvm_channel.h"
#include "darezeva/jvm/jvm_index_entry.h"
#include "darezeva/util/either.h"
#include "darezeva/util/json_tokenizer.h"
#include "darezeva/util/task.h"

namespace darezeva::jvm {

// A failure of the index loader with the underlying failure as its cause (may be null).
class JvmIndexError : public std::runtime_error {
 public:
  JvmIndexError(const std::string& message, std::exception_ptr cause)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  std::exception_ptr cause_;
};

// An immutable value, safe to share between threads; structural equality.
class JvmIndex {
 public:
  // Version text to descriptor; an absent descriptor was written as null.
  using Versions = std::map<std::string, std::optional<std::string>>;
  // Operating system to architecture to distribution name to versions. The documents'
  // maps are unordered; these are kept in key order so that equal documents compare,
  // print and look up alike whatever order they list their members in.
  using Content = std::map<std::string, std::map<std::string, std::map<std::string, Versions>>>;

  // The most members any object of a document may hold.
  static constexpr std::size_t kMaxMembers = 1024;
  // The prefix of the distribution names of the full document.
  static constexpr std::string_view kFullIndexPrefix = "jdk@";

  JvmIndex(Content content, std::optional<std::string> namePrefix)
      : content_(std::move(content)), namePrefix_(std::move(namePrefix)) {}

  const Content& content() const noexcept { return content_; }
  const std::optional<std::string>& namePrefix() const noexcept { return namePrefix_; }

  // Reads the full document; the reader's error on malformed input.
  [[nodiscard]] static darezeva::util::Either<darezeva::util::JsonReadError, JvmIndex> fromBytes(
      std::string_view bytes);
  // Reads the short document of `os` and `architecture`, which become the index's only
  // platform; the reader's error on malformed input.
  [[nodiscard]] static darezeva::util::Either<darezeva::util::JsonReadError, JvmIndex>
  shortIndexFromBytes(std::string_view bytes, const std::string& os,
                      const std::string& architecture);

  // The archive type and URL of a descriptor (the text after the first "+", unchanged),
  // or "Malformed url descriptor '" + descriptor + "'" without a "+", or "Unrecognized
  // archive type '" + name + "'".
  [[nodiscard]] static darezeva::util::Either<std::string,
                                              std::pair<cache::ArchiveType, std::string>>
  parseDescriptor(std::string_view descriptor);

  // The JAR entry names of a platform's index, in the order they are tried: the short
  // document's, then "index.json".
  [[nodiscard]] static std::vector<std::string> entryNames(const std::string& os,
                                                           const std::string& architecture);

  // A task that tries the fetched `files` in order, each in a step of its own after the
  // previous one held neither entry of `os` and `architecture`, and yields the index of
  // the first present entry, or (no file holding one) the failure value whose message is
  // both entry names joined by " or ", " not found in ", and the files joined by ", ".
  // It fails with the archive reader's error for a file that is no ZIP archive, and with
  // "Error parsing " + path + "!" + entry (the reader's error as cause) for an entry that
  // does not read; later files are not tried then.
  [[nodiscard]] static darezeva::util::Task<darezeva::util::Either<std::exception_ptr, JvmIndex>>
  fromFiles(std::vector<std::filesystem::path> files, std::string os, std::string architecture);
  // fromFiles's index; its failure value becomes the task's failure "No index found in "
  // + `module` (the index module's printed form), with that value as cause.
  [[nodiscard]] static darezeva::util::Task<JvmIndex> fromFetchedFiles(
      std::vector<std::filesystem::path> files, std::string os, std::string architecture,
      std::string module);

  using Repositories = std::vector<std::shared_ptr<const core::Repository>>;

  // The index of the channel's module for this machine. Works out the platform
  // (JvmChannel's defaultOs and defaultArchitecture, raising their error when it is not
  // recognised) at once; the task then does what the five-argument form does.
  [[nodiscard]] static darezeva::util::Task<JvmIndex> load(cache::FileCache cache,
                                                           Repositories repositories,
                                                           JvmChannel::FromModule channel);
  // The index of the channel's module for `os` and `architecture`: the task fetches the
  // module (one root dependency at the channel's constraint) with `cache` over
  // `repositories`, reports the picked version to the cache's logger inside its `use`
  // (the constraint the resolution reconciled for the module, or "[unknown]"), and then
  // reads the fetched files as fromFetchedFiles does. Fails with the fetch's error
  // unchanged, and as fromFetchedFiles does.
  [[nodiscard]] static darezeva::util::Task<JvmIndex> load(cache::FileCache cache,
                                                           Repositories repositories,
                                                           JvmChannel::FromModule channel,
                                                           std::string os,
                                                           std::string architecture);
  // The same fetch, reading the files as fromFiles does: a failure value instead of a
  // failed task when no fetched file holds an entry.
  [[nodiscard]] static darezeva::util::Task<darezeva::util::Either<std::exception_ptr, JvmIndex>>
  fromModule(cache::FileCache cache, Repositories repositories, JvmChannel::FromModule channel,
             std::string os, std::string architecture);

  // The entries for `name` at the request `version` on the platform (each absent value
  // taken from JvmChannel's current one), in ascending version order and never empty;
  // or the error text of the first step that fails. Pure; any thread.
  [[nodiscard]] darezeva::util::Either<std::string, std::vector<JvmIndexEntry>> lookup(
      const std::string& name, const std::string& version,
      const std::optional<std::string>& os = std::nullopt,
      const std::optional<std::string>& architecture = std::nullopt) const;

  // "JvmIndex(" + the map's printed form + ", " + the prefix's printed form + ")".
  std::string toString() const;
  std::int32_t hashCode() const;
  friend bool operator==(const JvmIndex& a, const JvmIndex& b) = default;

 private:
  Content content_;
  std::optional<std::string> namePrefix_;
};

std::ostream& operator<<(std::ostream& out, const JvmIndex& index);

}  // namespace darezeva::jvm
