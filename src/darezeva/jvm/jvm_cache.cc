/*
 * Turns a Java runtime id, an index entry or an archive URL into the home folder of the unpacked
 * runtime. An id is split into a name and a version request and looked up in the index; the chosen
 * entry becomes an artifact, which passes the archive URL rule, then the archive cache, and the
 * home is picked inside the unpacked folder. The installed variants take the same path but ask
 * only for what is already unpacked. Artifact errors travel as values inside task results until
 * the artifact-level methods turn them into task failures. Tasks capture copies, so they can
 * outlive the record that made them.
 */
#include "darezeva/jvm/jvm_cache.h"

#include <iostream>
#include <system_error>
#include <tuple>

#include "darezeva/cache/artifact_error.h"
#include "darezeva/jvm/jvm_channel.h"
#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/record.h"
#include "platform/unicode.h"
#include "platform/utf16.h"

namespace darezeva::jvm {
namespace {

namespace fs = std::filesystem;
using util::Task;
using Installed = RuntimeArchives::InstalledFolder;
using EntriesResult = util::Either<std::string, std::vector<JvmIndexEntry>>;

// The first UTF-16 unit of a text, or nothing for the empty text; a character outside
// the basic plane gives its high surrogate, which is neither a letter nor a digit.
std::optional<char16_t> firstUnit(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  const char32_t codePoint = platform::decodeUtf8(text, pos);
  // Callers only ask whether the unit is a digit or a letter, and every high surrogate answers
  // both alike, so the first one stands for all: U+1F600 gives 0xD800 here, not its own 0xD83D.
  return codePoint > 0xFFFF ? char16_t{0xD800} : static_cast<char16_t>(codePoint);
}

// A null error is answered with false, since dynamic_cast of a null pointer gives null.
bool isChecksumNotFound(const RuntimeArchives::Error& error) {
  return dynamic_cast<const cache::ArtifactError::ChecksumNotFound*>(error.get()) != nullptr;
}

// The artifact error as a failure of its own kind, so that the task fails with that very
// error kind.
std::exception_ptr failureOf(const RuntimeArchives::Error& error) {
  if (!error) return std::make_exception_ptr(std::logic_error("an empty artifact error"));
  try {
    error->rethrow();
  } catch (...) {
    // Rethrowing and catching keeps the concrete error type; make_exception_ptr on the base
    // reference would see only the static type.
    return std::current_exception();
  }
  // Not reached: every kind's rethrow throws.
  return std::make_exception_ptr(std::logic_error("an artifact error that did not rethrow"));
}

// The fields of a JvmCache in declaration order: equality, the hash and the printed form
// walk this list, each field by the overloads below for its type.
auto fieldList(const auto& f) {
  return std::tie(f.os, f.architecture, f.defaultJdkNameOpt, f.defaultVersionOpt, f.index,
                  f.archiveCache, f.archiveUrlRule);
}

using Archives = std::shared_ptr<const RuntimeArchives>;

bool sameField(const auto& a, const auto& b) { return a == b; }
// Compares the archive caches by content. The non-template overload wins for this type, where the
// general one would compare only the pointers. The dereference needs no null check because the
// JvmCache constructor refuses a null archive cache.
bool sameField(const Archives& a, const Archives& b) { return a->equals(*b); }

std::int32_t fieldHash(const std::string& text) { return platform::textHash(text); }
std::int32_t fieldHash(const std::optional<std::string>& text) {
  return platform::murmur3::optionalTextHash(text);
}
std::int32_t fieldHash(const std::optional<Task<JvmIndex>>& index) {
  // An absent index and a present one go through different hash functions, as in an optional text,
  // so absence is part of the hash.
  return index ? platform::murmur3::someHash(index->hashCode()) : platform::noneHash();
}
std::int32_t fieldHash(const Archives& archives) { return archives->hashCode(); }
std::int32_t fieldHash(const ArchiveUrlRule& rule) { return platform::hashBool(rule.allowFile()); }

std::string printedField(const auto& value) { return platform::printed(value); }
std::string printedField(const Archives& archives) { return archives->toString(); }

// Only T is named by the caller; the error type is deduced, so the exception keeps its concrete
// class and can be caught as, say, MalformedJvmId.
template <class T>
Task<T> failWith(const auto& error) {
  return Task<T>::fail(std::make_exception_ptr(error));
}

// Presents an archive cache as RuntimeArchives. The URL rule arrives with each call and is never
// stored: a call that needs other settings works on adjusted copies of cache_, so equality, hash
// and printed form depend on the cache alone.
class OfArchiveCache final : public RuntimeArchives {
 public:
  explicit OfArchiveCache(cache::ArchiveCache cache) : cache_(std::move(cache)) {}

  // Over a file cache, each checksum file the artifact names is fetched first as a file
  // of its own, so that one that does not exist (ChecksumNotFound) is told apart from one
  // that failed to download; the archive then comes from a copy of the file cache that
  // checks exactly those checksum types. Every request of both obeys the rule.
  Task<Folder> get(const util::Artifact& artifact, const ArchiveUrlRule& rule) const override {
    // A refusal is a value in a successful task, like the other artifact errors, so callers handle
    // it in the same branch. A null error means the URL is allowed.
    if (auto refused = refusal(artifact, rule))
      return Task<Folder>::point(std::unexpected(refused));
    const std::shared_ptr<const cache::FileCache>& files = cache_.cache().fileCache();
    // The URL check and the checksum types set below belong to a file cache; an archive cache
    // without one unpacks with its own settings.
    if (!files) return unpack(cache_, artifact);
    const cache::FileCache checked = files->withUrlCheck(urlCheckOf(rule));
    if (artifact.checksumUrls().empty()) return unpack(cache_.withCache(checked), artifact);
    std::vector<std::optional<std::string>> types;
    // A null error stands for success and starts the chain. Each turn of the loop appends one
    // fetch, so the checksum files are requested one after another, and the first error is handed
    // through the remaining steps without further requests. With two checksum URLs and a failure
    // on the first, the second is never asked for.
    Task<Error> sideFiles = Task<Error>::point(nullptr);
    for (const auto& [type, url] : artifact.checksumUrls()) {
      types.emplace_back(type);
      sideFiles = sideFiles.flatMap([checked, artifact, type, url](const Error& failed) {
        if (failed) return Task<Error>::point(failed);
        return sideFile(checked, artifact, type, url);
      });
    }
    // The types are moved out only here, after the loop has collected them all. unpack is called
    // inside the callback, so the archive is not requested until every checksum file has been
    // fetched.
    return sideFiles.flatMap([archives = cache_.withCache(checked.withChecksums(std::move(types))),
                              artifact](const Error& failed) {
      if (failed) return Task<Folder>::point(std::unexpected(failed));
      return unpack(archives, artifact);
    });
  }
  Task<InstalledFolder> getIfExists(const util::Artifact& artifact,
                                    const ArchiveUrlRule& rule) const override {
    // Only the artifact's own URL is tested here; the lookup then uses cache_ as it is, without
    // the file cache copies that get prepares.
    if (auto refused = refusal(artifact, rule)) {
      return Task<InstalledFolder>::point(std::unexpected(refused));
    }
    try {
      return cache_.getIfExists(artifact).run();
    } catch (...) {
      // An exception raised while the task is being built becomes a failure of the task, so
      // callers have one failure path to handle.
      return Task<InstalledFolder>::fail(std::current_exception());
    }
  }
  std::string toString() const override { return cache_.toString(); }
  bool equals(const RuntimeArchives& other) const override {
    // Another implementation of RuntimeArchives compares unequal instead of raising an error.
    const auto* archives = dynamic_cast<const OfArchiveCache*>(&other);
    return archives != nullptr && archives->cache_ == cache_;
  }
  std::int32_t hashCode() const override { return cache_.hashCode(); }

 private:
  // The rule as the file cache's check of every URL it requests, redirection targets
  // included.
  static std::shared_ptr<const cache::UrlCheck> urlCheckOf(const ArchiveUrlRule& rule) {
    // The rule is captured by value because the file cache keeps the check beyond this call.
    return std::make_shared<const cache::UrlCheck>(
        [rule](const std::string& url) { return rule.refusal(url); });
  }
  // Nothing once the checksum file at `url` is in the file cache.
  static Task<Error> sideFile(const cache::FileCache& files, const util::Artifact& artifact,
                              const std::string& type, const std::string& url) {
    // The checksum file is requested with the archive's own changing flag and authentication, so
    // both are fetched on the same terms.
    const util::Artifact side = util::Artifact::apply(url)
                                    .withChanging(artifact.changing())
                                    .withAuthentication(artifact.authentication());
    return files.file(side).run().map(
        [type, archiveUrl = artifact.url()](const cache::FileCache::FileTask::Result& file) {
          if (file) return Error();
          // Only a missing file becomes ChecksumNotFound, the one error for which JvmCache::fetch
          // asks again without a checksum. Any other error is passed on unchanged; turning it into
          // ChecksumNotFound as well would let a mere download failure lead to an unchecked
          // archive.
          if (dynamic_cast<const cache::ArtifactError::NotFound*>(file.error().get()) != nullptr)
            return Error(
                std::make_shared<const cache::ArtifactError::ChecksumNotFound>(type, archiveUrl));
          return file.error();
        });
  }
  static Task<Folder> unpack(const cache::ArchiveCache& archives, const util::Artifact& artifact) {
    try {
      return archives.get(artifact).run();
    } catch (...) {
      return Task<Folder>::fail(std::current_exception());
    }
  }
  // Gives null for an allowed URL, else the rule's reason as a DownloadError. JvmCache::fetch
  // applies its rule earlier with an error of its own; this test also covers direct users of
  // RuntimeArchives.
  static Error refusal(const util::Artifact& artifact, const ArchiveUrlRule& rule) {
    auto reason = rule.refusal(artifact.url());
    if (!reason) return nullptr;
    return std::make_shared<const cache::ArtifactError::DownloadError>(*reason);
  }

  cache::ArchiveCache cache_;
};

// Tries the entries from `at` down to the first, stopping at the first installed one.
Task<std::optional<std::string>> firstInstalled(
    JvmCache cache, std::shared_ptr<const std::vector<JvmIndexEntry>> entries, std::size_t at) {
  // `at` counts the entries still to try, so the entry looked at is at - 1. With three entries the
  // indexes are 2, 1, 0, and then a count of zero yields nothing. As entries come lowest version
  // first, this tries the highest first.
  if (at == 0) return Task<std::optional<std::string>>::point(std::nullopt);
  return cache.getIfInstalled((*entries)[at - 1])
      .flatMap([cache, entries, at](const std::optional<std::string>& home) {
        if (home) return Task<std::optional<std::string>>::point(home);
        // The next lookup is created only after the previous one found nothing. All steps share
        // one list through the pointer instead of copying it.
        return firstInstalled(cache, entries, at - 1);
      });
}

}  // namespace

// The adapter class is local to this source, so this function is how other code obtains one.
std::shared_ptr<const RuntimeArchives> archiveCacheArchives(cache::ArchiveCache cache) {
  return std::make_shared<const OfArchiveCache>(std::move(cache));
}

// The message is built while the base is initialised, which happens before names_ takes over the
// vector; moving the names any earlier would leave the message without them.
JvmCache::UnexpectedContentInArchive::UnexpectedContentInArchive(fs::path folder, std::string url,
                                                                 std::vector<std::string> names)
    : ArchiveContentError(
          [&] {
            std::string message =
                "Unexpected content at the root of " + folder.string() + " (from " + url + "): ";
            for (std::size_t i = 0; i < names.size(); ++i) message += (i ? ", " : "") + names[i];
            return message;
          }(),
          folder, url),
      names_(std::move(names)) {}

JvmCache::JvmCache(Fields fields)
    : f_(std::move(fields)),
      defaultJdkNameOpt0_(std::make_shared<platform::OnceValue<std::optional<std::string>>>()) {
  // Every record passes through here, including those made by the with-methods, so the other
  // methods can dereference the archive cache without testing it.
  if (!f_.archiveCache) throw std::invalid_argument("JvmCache needs an archive cache");
}

// Builds the copy through the constructor, not by copying the record: the new record gets its own
// empty OnceValue and its archive cache is checked again. Copying the record and editing its
// fields would keep a default name already computed for the old os or architecture.
template <class Change>
JvmCache JvmCache::copied(Change&& change) const {
  Fields fields = f_;
  std::forward<Change>(change)(fields);
  return JvmCache(std::move(fields));
}

JvmCache JvmCache::apply() {
  return JvmCache(Fields{.os = JvmChannel::defaultOs(),
                         .architecture = JvmChannel::defaultArchitecture(),
                         .archiveCache = archiveCacheArchives(cache::ArchiveCache::apply())});
}

std::string JvmCache::defaultJdkNameFor(std::string_view os, std::string_view architecture) {
  if (os == "darwin" && architecture == "arm64") return "zulu";
  if (os == "windows" && architecture == "arm64") return "liberica";
  return "temurin";
}

std::string JvmCache::defaultJdkName() {
  const auto os = JvmChannel::currentOs();
  const auto architecture = JvmChannel::currentArchitecture();
  if (!os || !architecture) return "temurin";
  return defaultJdkNameFor(*os, *architecture);
}

std::optional<std::pair<std::string, std::string>> JvmCache::idToNameVersion(
    std::string_view id, const std::optional<std::string>& defaultName,
    const std::optional<std::string>& defaultVersion) {
  // The whole id is searched for "@" before ":" is considered, so "a:b@c" gives "a:b" and "c". The
  // version part is passed on as written: "temurin:17" asks for "17", while the bare id "17" asks
  // for "17+".
  for (const char separator : {'@', ':'}) {
    const std::size_t at = id.find(separator);
    if (at != std::string_view::npos) {
      return std::pair(std::string(id.substr(0, at)), std::string(id.substr(at + 1)));
    }
  }
  const std::optional<char16_t> first = firstUnit(id);
  if (!first) return std::nullopt;
  // Without a default name an id such as "17" falls through: its first character is no letter
  // either, so it ends as malformed.
  if (defaultName && platform::isDigit(*first)) {
    std::string_view version = id;
    // Dropping one "+" before adding one makes "17" and "17+" the same request, "17+".
    if (version.ends_with('+')) version.remove_suffix(1);
    return std::pair(*defaultName, std::string(version) + "+");
  }
  if (defaultVersion && platform::isLetter(*first)) {
    return std::pair(std::string(id), *defaultVersion);
  }
  return std::nullopt;
}

Task<fs::path> JvmCache::finalDirectory(std::string url, fs::path folder, std::string os) {
  return Task<fs::path>::delay(
      [url = std::move(url), folder = std::move(folder), os = std::move(os)] {
        std::error_code error;
        std::vector<fs::directory_entry> kept;
        fs::directory_iterator it(folder, error);
        // The error_code forms are used so that a listing failure is reported with the folder and
        // URL. Both the constructor and increment can set the error, and the loop stops at once;
        // the check after it keeps a partial listing from being judged as the whole content.
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
          // Names starting with a dot do not count as content: a folder holding ".DS_Store" and
          // "jdk-17" has the single entry "jdk-17".
          if (!it->path().filename().string().starts_with(".")) kept.push_back(*it);
        }
        if (error) {
          throw std::runtime_error(folder.string() + " cannot be listed (from " + url +
                                   "): " + error.message());
        }
        if (kept.empty()) throw EmptyArchive(folder, url);
        if (kept.size() > 1) {
          std::vector<std::string> names;
          // The names come in the order of the directory listing, which the standard leaves
          // unspecified.
          for (const fs::directory_entry& entry : kept)
            names.push_back(entry.path().filename().string());
          throw UnexpectedContentInArchive(folder, url, std::move(names));
        }
        fs::path home = kept.front().path();
        // Exactly one entry is left at this point. is_directory follows links and gives false on
        // an error, so a plain file and a link to nothing both end here.
        if (!fs::is_directory(home, error)) throw NoDirectoryFoundInArchive(folder, url);
        if (os == "darwin") {
          fs::path contentsHome = home / "Contents" / "Home";
          // On "darwin", "jdk-17/Contents/Home" is returned when it is a directory; an archive
          // without that layout falls back to "jdk-17" itself.
          if (fs::is_directory(contentsHome, error)) return contentsHome;
        }
        return home;
      });
}

// The returned reference points into the OnceValue, which plain copies of a record share. That is
// sound because such copies have the same fields, and changed ones are given a new OnceValue.
const std::optional<std::string>& JvmCache::defaultJdkNameOpt0() const {
  return defaultJdkNameOpt0_->get([this]() -> std::optional<std::string> {
    if (!f_.defaultJdkNameOpt) return std::nullopt;
    // The choice follows the record's os and architecture, not the machine's: a record set to
    // "darwin" and "arm64" resolves an empty name to "zulu" on any host.
    if (f_.defaultJdkNameOpt->empty()) return defaultJdkNameFor(f_.os, f_.architecture);
    return f_.defaultJdkNameOpt;
  });
}

JvmCache JvmCache::withIndex(std::optional<Task<JvmIndex>> index) const {
  return copied([&](Fields& f) { f.index = std::move(index); });
}
// A null pointer raises std::invalid_argument from the constructor, immediately and not in a later
// task.
JvmCache JvmCache::withArchiveCache(std::shared_ptr<const RuntimeArchives> archiveCache) const {
  return copied([&](Fields& f) { f.archiveCache = std::move(archiveCache); });
}
JvmCache JvmCache::withArchiveUrlRule(ArchiveUrlRule rule) const {
  return copied([&](Fields& f) { f.archiveUrlRule = rule; });
}
JvmCache JvmCache::withDefaultJdkNameOpt(std::optional<std::string> name) const {
  return copied([&](Fields& f) { f.defaultJdkNameOpt = std::move(name); });
}
JvmCache JvmCache::withDefaultVersionOpt(std::optional<std::string> version) const {
  return copied([&](Fields& f) { f.defaultVersionOpt = std::move(version); });
}
JvmCache JvmCache::withOs(std::string os) const {
  return copied([&](Fields& f) { f.os = std::move(os); });
}
JvmCache JvmCache::withArchitecture(std::string architecture) const {
  return copied([&](Fields& f) { f.architecture = std::move(architecture); });
}

Task<EntriesResult> JvmCache::entries(const std::string& id) const {
  auto nameVersion = idToNameVersion(id, defaultJdkNameOpt0(), f_.defaultVersionOpt);
  if (!nameVersion) return failWith<EntriesResult>(MalformedJvmId(id));
  if (!f_.index) return failWith<EntriesResult>(NoIndexSpecified());
  return f_.index->map([nameVersion = std::move(*nameVersion), os = f_.os,
                        architecture = f_.architecture](const JvmIndex& index) {
    // The lookup receives the record's os and architecture, so entries for another platform can be
    // requested by changing those fields.
    return index.lookup(nameVersion.first, nameVersion.second, os, architecture);
  });
}

Task<std::string> JvmCache::get(const std::string& id) const {
  if (id.find("://") != std::string::npos) return get(util::Artifact::fromUrl(id));
  return entries(id).flatMap([self = *this, id](const EntriesResult& found) {
    if (!found) return failWith<std::string>(JvmNotFoundInIndex(id, found.error()));
    // Entries come lowest version first, so the last is the highest. This relies on the lookup
    // reporting no match as a reason text and not as an empty list.
    return self.get(found->back());
  });
}

Task<std::string> JvmCache::get(const JvmIndexEntry& entry) const {
  return get(entryArtifact(entry));
}

Task<std::string> JvmCache::get(const util::Artifact& artifact) const {
  return fetch(artifact, true).flatMap([url = artifact.url(), os = f_.os](const Installed& folder) {
    if (!folder) return Task<std::string>::fail(failureOf(folder.error()));
    // When downloading, fetch wraps each folder in a filled optional, so an empty one breaks the
    // contract and is a logic error, whereas getIfInstalled(artifact) takes it as a normal answer.
    if (!*folder) {
      return failWith<std::string>(
          std::logic_error("the archive cache yielded no folder for " + url));
    }
    return finalDirectory(url, **folder, os).map([](const fs::path& home) {
      return home.string();
    });
  });
}

Task<std::optional<std::string>> JvmCache::getIfInstalled(const std::string& id) const {
  using Result = std::optional<std::string>;
  if (id.find("://") != std::string::npos) return getIfInstalled(util::Artifact::fromUrl(id));
  return entries(id).flatMap([self = *this, id](const EntriesResult& found) {
    if (!found) return failWith<Result>(JvmNotFoundInIndex(id, found.error()));
    auto list = std::make_shared<const std::vector<JvmIndexEntry>>(*found);
    // Starting at the size of the list begins with the highest version.
    return firstInstalled(self, list, list->size());
  });
}

Task<std::optional<std::string>> JvmCache::getIfInstalled(const JvmIndexEntry& entry) const {
  return getIfInstalled(entryArtifact(entry));
}

Task<std::optional<std::string>> JvmCache::getIfInstalled(const util::Artifact& artifact) const {
  using Result = std::optional<std::string>;
  return fetch(artifact, false)
      .flatMap([url = artifact.url(), os = f_.os](const Installed& folder) {
        if (!folder) return Task<Result>::fail(failureOf(folder.error()));
        // Not being unpacked is an answer, not a failure. A folder that exists but has unusable
        // content still fails the task through finalDirectory.
        if (!*folder) return Task<Result>::point(std::nullopt);
        return finalDirectory(url, **folder, os).map([](const fs::path& home) {
          return Result(home.string());
        });
      });
}

util::Artifact JvmCache::entryArtifact(const JvmIndexEntry& entry) const {
  // The suffix test is case-sensitive: "17-SNAPSHOT" is changing, "17-snapshot" is not. The flag
  // also reaches the checksum file, which copies it from the archive.
  return util::Artifact::apply(entry.url()).withChanging(entry.version().ends_with("SNAPSHOT"));
}

// The archive is asked for with its SHA-256 side file as checksum URL unless the artifact
// names checksums of its own; a side file that does not exist costs one warning and a
// second request without it, which the archive cache answers from what it downloaded.
Task<Installed> JvmCache::fetch(const util::Artifact& artifact, bool download) const {
  // The rule is applied before the archive cache is consulted and in both modes, so a refused URL
  // also fails a lookup that would download nothing.
  if (auto refusal = f_.archiveUrlRule.refusal(artifact.url())) {
    return failWith<Installed>(ArchiveUrlRefused(*refusal));
  }
  // Gives both modes one result type: a lookup may hold no folder, a download always holds a
  // folder or an error. The captures are copies because the closure is called again from the
  // callback below.
  auto ask = [archives = f_.archiveCache, rule = f_.archiveUrlRule,
              download](const util::Artifact& request) -> Task<Installed> {
    if (!download) return archives->getIfExists(request, rule);
    return archives->get(request, rule).map([](const RuntimeArchives::Folder& folder) -> Installed {
      if (!folder) return std::unexpected(folder.error());
      return *folder;
    });
  };
  // An artifact with checksums of its own gets no fallback: if one of those files is missing, the
  // error stays in the result.
  if (!artifact.checksumUrls().empty()) return ask(artifact);
  std::string sideFile = artifact.url() + ".sha256";
  return ask(artifact.withChecksumUrls({{std::string(kSideFileAlgorithm), sideFile}}))
      .flatMap([ask, artifact, sideFile](const Installed& folder) {
        // Only a missing side file goes on to the second request. A mismatch or a failed download
        // is returned as it is, so it never leads to an unchecked archive.
        if (folder || !isChecksumNotFound(folder.error())) return Task<Installed>::point(folder);
        std::cerr << ("Warning: " + sideFile + " not found, using " + artifact.url() +
                      " without checking its SHA-256 checksum\n")
                  << std::flush;
        // The original artifact has no checksum URLs, so this request takes the branch of
        // OfArchiveCache::get that fetches no checksum files.
        return ask(artifact);
      });
}

std::string JvmCache::toString() const {
  return std::apply(
      [](const auto&... field) {
        return platform::printRecord("JvmCache", printedField(field)...);
      },
      fieldList(f_));
}

bool JvmCache::equals(const RuntimeCache& other) const {
  const auto* cache = dynamic_cast<const JvmCache*>(&other);
  return cache != nullptr && *this == *cache;
}

// Compares the fields as given, not the resolved default name: on "linux", a record with an empty
// name and one with "temurin" resolve alike but are not equal.
bool operator==(const JvmCache& a, const JvmCache& b) {
  return platform::sameFields(fieldList(a.f_), fieldList(b.f_),
                              [](const auto& x, const auto& y) { return sameField(x, y); });
}

// Must stay consistent with operator==: both walk fieldList, so a new field added there needs
// suitable sameField, fieldHash and printedField overloads.
std::int32_t JvmCache::hashCode() const {
  return std::apply(
      [](const auto&... field) {
        return platform::murmur3::namedProductHash(platform::murmur3::kProductSeed, "JvmCache",
                                                   {fieldHash(field)...});
      },
      fieldList(f_));
}

}  // namespace darezeva::jvm
