/*
 * Finds a runtime index inside fetched JAR files, parses its JSON into nested sorted maps, and
 * prints and hashes the result. fromFetchedFiles calls fromFiles, whose task walks the files one
 * by one through tryFilesFrom and readJar; readJar picks the entry and hands its bytes to
 * shortIndexFromBytes or fromBytes. JSON errors travel as values until readJar throws them as a
 * JvmIndexError, which ends the walk. Finding no entry at all stays a value until fromFetchedFiles
 * turns it into a failure. The JSON, printing and hashing helpers each handle one map level and
 * are nested to match the depth of the content.
 */
#include "darezeva/jvm/jvm_index.h"

#include <memory>

#include "darezeva/jvm/index_jar.h"
#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::jvm {
namespace {

using util::JsonReadError;
using util::JsonTokenizer;
using Outcome = util::Either<std::exception_ptr, JvmIndex>;

// One object level: null or an object of at most kMaxMembers members, each value read
// by `readValue`; a repeated name keeps its last value.
template <class ReadValue>
auto readLevel(JsonTokenizer& json, const ReadValue& readValue) {
  // The value type follows from what `readValue` returns, so passing one level's reader to the
  // next builds the nested map type.
  std::map<std::string, std::decay_t<decltype(readValue(json))>> out;
  // The null is consumed here, and the name leading to it stays in the parent map: {"linux": null}
  // reads as "linux" with an empty map.
  if (util::readNull(json)) return out;
  util::readObject(
      json,
      [&](util::JsonMember member) {
        // Assigning replaces the earlier value whole. When a repeated name holds objects, the
        // members of the first object are dropped, not merged with those of the last.
        out.insert_or_assign(std::move(member.name), readValue(json));
      },
      JvmIndex::kMaxMembers);
  return out;
}

// Returning an absent value rather than skipping the member keeps the version in the map, so a
// lookup can tell a version without a descriptor from an unknown one.
std::optional<std::string> readDescriptor(JsonTokenizer& json) {
  if (util::readNull(json)) return std::nullopt;
  return util::readString(json);
}

JvmIndex::Versions readVersions(JsonTokenizer& json) { return readLevel(json, readDescriptor); }

std::map<std::string, JvmIndex::Versions> readNames(JsonTokenizer& json) {
  return readLevel(json, readVersions);
}

// Reads one whole document with `readTop`, nothing but white space after it.
template <class ReadTop>
auto readDocument(std::string_view bytes, const ReadTop& readTop)
    -> util::Either<JsonReadError,
                    std::decay_t<decltype(readTop(std::declval<JsonTokenizer&>()))>> {
  JsonTokenizer json(bytes);
  try {
    auto value = readTop(json);
    // Must come after `readTop` and inside the try block, so that trailing text is reported as a
    // JsonReadError value like other malformed input.
    json.expectEnd();
    return value;
  } catch (const JsonReadError& error) {
    return std::unexpected(error);
  }
}

// The index of the first entry name `jar` holds, or nothing when it holds neither.
std::optional<JvmIndex> readJar(const IndexJar& jar, const std::filesystem::path& file,
                                const std::string& os, const std::string& architecture) {
  const std::vector<std::string> names = JvmIndex::entryNames(os, architecture);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first entry present decides. If the short document exists but does not parse, the error
    // below is thrown and "index.json" is not tried as a fallback.
    if (!jar.contains(names[i])) continue;
    const std::string bytes = jar.read(names[i]);
    // Relies on the order of entryNames: index 0 is the short document, which lacks the system and
    // architecture levels and so needs both passed in.
    auto index = i == 0 ? JvmIndex::shortIndexFromBytes(bytes, os, architecture)
                        : JvmIndex::fromBytes(bytes);
    if (!index) {
      throw JvmIndexError("Error parsing " + file.string() + "!" + names[i],
                          std::make_exception_ptr(index.error()));
    }
    return std::move(*index);
  }
  return std::nullopt;
}

// The input of one search, shared unchanged by its steps; the step's position is passed
// separately.
struct FileSearch {
  std::vector<std::filesystem::path> files;
  std::string os;
  std::string architecture;
};

// For "linux", "amd64" and the files a.jar and b.jar the message is
// "darezeva/jvm/indices/v1/linux-amd64.json or index.json not found in a.jar, b.jar". With no
// files it ends after "in ".
std::exception_ptr notFound(const FileSearch& search) {
  std::string message;
  for (const std::string& name : JvmIndex::entryNames(search.os, search.architecture)) {
    if (!message.empty()) message += " or ";
    message += name;
  }
  message += " not found in ";
  for (std::size_t i = 0; i < search.files.size(); ++i) {
    if (i > 0) message += ", ";
    message += search.files[i].string();
  }
  return std::make_exception_ptr(JvmIndexError(message, nullptr));
}

util::Task<Outcome> tryFilesFrom(std::shared_ptr<const FileSearch> search, std::size_t at) {
  // Also covers an empty file list, where position 0 already equals the size and no file is
  // opened.
  if (at == search->files.size())
    return util::Task<Outcome>::point(std::unexpected(notFound(*search)));
  return util::Task<std::optional<JvmIndex>>::delay([search, at] {
           // This reference points into the shared search, which the lambda's captured pointer
           // keeps alive while the step runs.
           const std::filesystem::path& file = search->files[at];
           return withZipFile(file, [&](const IndexJar& jar) {
             return readJar(jar, file, search->os, search->architecture);
           });
         })
      .flatMap([search, at](const std::optional<JvmIndex>& index) {
        if (index) return util::Task<Outcome>::point(*index);
        // Reached only when the file opened and held neither entry, so the position grows by one
        // until it equals the number of files.
        return tryFilesFrom(search, at + 1);
      });
}

// Prints entries in the map's key order, as "Map(a -> 1, b -> 2)", or "Map()" when empty;
// `printValue` supplies the text of the level below.
template <class Map, class PrintValue>
std::string printedLevel(const Map& map, const PrintValue& printValue) {
  std::string out = "Map(";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ", ";
    first = false;
    out += key;
    out += " -> ";
    out += printValue(value);
  }
  return out + ")";
}

template <class Map, class HashValue>
std::int32_t hashLevel(const Map& map, const HashValue& hashValue) {
  return platform::murmur3::mapHash(
      map, [](const std::string& key) { return platform::textHash(key); }, hashValue);
}

}  // namespace

util::Either<JsonReadError, JvmIndex> JvmIndex::fromBytes(std::string_view bytes) {
  auto content = readDocument(bytes, [](JsonTokenizer& json) {
    // Two levels are read here, system and architecture; readNames, readVersions and
    // readDescriptor take the remaining ones.
    return readLevel(json, [](JsonTokenizer& j) { return readLevel(j, readNames); });
  });
  if (!content) return std::unexpected(content.error());
  return JvmIndex(std::move(*content), std::string(kFullIndexPrefix));
}

util::Either<JsonReadError, JvmIndex> JvmIndex::shortIndexFromBytes(
    std::string_view bytes, const std::string& os, const std::string& architecture) {
  auto names = readDocument(bytes, readNames);
  if (!names) return std::unexpected(names.error());
  Content content;
  // Supplies the two outer levels the short document does not have, giving both kinds of index the
  // same shape.
  content[os][architecture] = std::move(*names);
  return JvmIndex(std::move(content), std::string());
}

util::Either<std::string, std::pair<cache::ArchiveType, std::string>> JvmIndex::parseDescriptor(
    std::string_view descriptor) {
  // Splitting at the first "+" leaves later ones in the URL: "zip+a+b" splits into the type name
  // "zip" and the rest "a+b".
  const std::size_t plus = descriptor.find('+');
  if (plus == std::string_view::npos) {
    return std::unexpected("Malformed url descriptor '" + std::string(descriptor) + "'");
  }
  const std::string_view name = descriptor.substr(0, plus);
  const std::optional<cache::ArchiveType> type = cache::ArchiveType::parse(name);
  if (!type) return std::unexpected("Unrecognized archive type '" + std::string(name) + "'");
  return std::pair(*type, std::string(descriptor.substr(plus + 1)));
}

std::vector<std::string> JvmIndex::entryNames(const std::string& os,
                                              const std::string& architecture) {
  // readJar depends on this order, both for preferring the short document and for choosing the
  // parser.
  return {"darezeva/jvm/indices/v1/" + os + "-" + architecture + ".json", "index.json"};
}

util::Task<Outcome> JvmIndex::fromFiles(std::vector<std::filesystem::path> files, std::string os,
                                        std::string architecture) {
  // The task's steps can run after this call has returned, so they share ownership of the inputs
  // instead of referring to the parameters.
  auto search = std::make_shared<const FileSearch>(
      FileSearch{std::move(files), std::move(os), std::move(architecture)});
  return tryFilesFrom(std::move(search), 0);
}

util::Task<JvmIndex> JvmIndex::fromFetchedFiles(std::vector<std::filesystem::path> files,
                                                std::string os, std::string architecture,
                                                std::string module) {
  return fromFiles(std::move(files), std::move(os), std::move(architecture))
      .map([module = std::move(module)](const Outcome& outcome) {
        // Throwing inside map makes the task itself fail; the "not found" error stays reachable as
        // the cause.
        if (!outcome) throw JvmIndexError("No index found in " + module, outcome.error());
        return *outcome;
      });
}

std::string JvmIndex::toString() const {
  const auto descriptor = [](const std::optional<std::string>& d) { return platform::printed(d); };
  // The printers are built from the innermost level outwards, each referring to the one before it,
  // so they must stay in this order.
  const auto versions = [&](const Versions& v) { return printedLevel(v, descriptor); };
  const auto names = [&](const auto& n) { return printedLevel(n, versions); };
  const auto architectures = [&](const auto& a) { return printedLevel(a, names); };
  return "JvmIndex(" + printedLevel(content_, architectures) + ", " +
         platform::printed(namePrefix_) + ")";
}

std::int32_t JvmIndex::hashCode() const {
  const auto versions = [](const Versions& v) {
    return hashLevel(v, platform::murmur3::optionalTextHash);
  };
  const auto names = [&](const auto& n) { return hashLevel(n, versions); };
  const auto architectures = [&](const auto& a) { return hashLevel(a, names); };
  // Covers the content and the prefix, the same two fields the defaulted equality compares, so
  // equal indexes hash alike.
  return platform::murmur3::namedProductHash(
      platform::murmur3::kProductSeed, "JvmIndex",
      {hashLevel(content_, architectures), platform::murmur3::optionalTextHash(namePrefix_)});
}

std::ostream& operator<<(std::ostream& out, const JvmIndex& index) {
  return out << index.toString();
}

}  // namespace darezeva::jvm
