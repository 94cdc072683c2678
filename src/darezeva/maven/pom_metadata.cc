// The metadata readers of Pom.
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "darezeva/core/module.h"
#include "darezeva/core/validation.h"
#include "darezeva/maven/pom.h"
#include "darezeva/maven/pom_nodes.h"
#include "darezeva/util/traverse.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "platform/utf16.h"

namespace darezeva::maven {
namespace {

using util::Xml;

constexpr std::string_view kVersioningNotFound = "Versioning info not found in metadata";

// The text of the node's first text-node child, untrimmed.
std::optional<std::string> ownText(const Xml::Node& node) {
  for (const Xml::NodePtr& child : node.children()) {
    if (auto text = Xml::Text::unapply(*child)) return text;
  }
  return std::nullopt;
}

// A missing element becomes the empty version, so "latest" and "release" can be left out of the
// metadata without failing the read.
version::Version versionOrEmpty(const Xml::Node& node, std::string_view label) {
  return version::Version(childText(node, label).value_or(std::string()));
}

std::optional<util::DateTime> lastUpdated(const Xml::Node& versioning) {
  const auto text = childText(versioning, "lastUpdated");
  return text ? Xml::parseDateTime(*text) : std::nullopt;
}

// A non-empty text of decimal digits (Nd) read as a number; absent for anything else and
// for numbers beyond 32 bits.
std::optional<std::int32_t> buildNumberOf(std::string_view text) {
  // Without this check an empty text would skip the loop and come out as build number 0.
  if (text.empty()) return std::nullopt;
  // The sum is 64 bits wide so that the range check can see an overflow. For "2147483648" nine
  // digits give 214748364, the tenth gives 2147483648, which is over the limit, and the result is
  // absent.
  std::int64_t value = 0;
  platform::Utf16Cursor cursor(text);
  for (int unit = cursor.next(); unit >= 0; unit = cursor.next()) {
    const int digit = platform::digitValue(static_cast<char16_t>(unit));
    // A sign is no digit, so "-1" and "+1" are refused and a returned number is never negative.
    if (digit < 0) return std::nullopt;
    value = value * 10 + digit;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// Only the exact lower-case words count. An absent text equals neither of them and falls through
// to the absent result, as does "True".
std::optional<bool> localCopyOf(const std::optional<std::string>& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

}  // namespace

// The groupId and artifactId are only required to be there; their values do not enter the result.
// The checks run in order, so when several elements are missing the error names the first.
util::Either<std::string, core::Versions> Pom::versions(const Xml::Node& root) {
  if (auto org = Xml::text(root, "groupId", "Organization"); !org) {
    return std::unexpected(std::move(org).error());
  }
  if (auto name = Xml::text(root, "artifactId", "Name"); !name) {
    return std::unexpected(std::move(name).error());
  }
  const Xml::NodePtr versioning = firstChild(root, "versioning");
  if (!versioning) return std::unexpected(std::string(kVersioningNotFound));

  std::vector<version::Version> available;
  // A missing "versions" list leaves `available` empty and is no error. A "version" element
  // without a text node is skipped; the others keep document order, duplicates included.
  if (const Xml::NodePtr versions = firstChild(*versioning, "versions")) {
    for (const Xml::NodePtr& v : childrenLabelled(*versions, "version")) {
      if (auto text = ownText(*v)) available.emplace_back(std::move(*text));
    }
  }
  return core::Versions(versionOrEmpty(*versioning, "latest"),
                        versionOrEmpty(*versioning, "release"), std::move(available),
                        lastUpdated(*versioning));
}

// Needs groupId, artifactId and "versioning"; the rest may be missing and turns into empty or
// absent values. When the metadata lists no snapshot versions, one entry may be derived from the
// "snapshot" element instead.
util::Either<std::string, core::SnapshotVersioning> Pom::snapshotVersioning(const Xml::Node& root) {
  auto organization = Xml::text(root, "groupId", "Organization");
  if (!organization) return std::unexpected(std::move(organization).error());
  auto name = Xml::text(root, "artifactId", "Name");
  if (!name) return std::unexpected(std::move(name).error());
  const Xml::NodePtr versioning = firstChild(root, "versioning");
  if (!versioning) return std::unexpected(std::string(kVersioningNotFound));

  // Stays empty without a "snapshotVersions" element, so a missing list and an empty one are
  // treated alike further down.
  std::vector<Xml::NodePtr> candidates;
  if (const Xml::NodePtr list = firstChild(*versioning, "snapshotVersions")) {
    candidates = childrenLabelled(*list, "snapshotVersion");
  }
  auto entries = util::Traverse::TraverseOps<Xml::NodePtr>(candidates)
                     .eitherTraverse([](const Xml::NodePtr& e) { return snapshotVersion(*e); });
  if (!entries) return std::unexpected(std::move(entries).error());

  // Held in an optional because it is built inside the try block and needed after it. The
  // organization and name are moved from here and must not be read later.
  std::optional<core::Module> module;
  try {
    module = core::Module::apply(core::Organization(std::move(*organization)),
                                 core::ModuleName(std::move(*name)));
  } catch (const core::AssertionError& e) {
    // A coordinate holding "/" or "\" is bad input, reported as such.
    return std::unexpected(std::string(e.what()));
  }

  version::Version version0 = readVersion(root);
  const Xml::NodePtr snapshot = firstChild(*versioning, "snapshot");
  std::string timestamp;
  std::optional<std::int32_t> buildNumber;
  std::optional<bool> localCopy;
  if (snapshot) {
    timestamp = childText(*snapshot, "timestamp").value_or(std::string());
    // A build number that cannot be read is treated like a missing one, which also rules out the
    // derived entry below.
    if (const auto text = childText(*snapshot, "buildNumber")) buildNumber = buildNumberOf(*text);
    localCopy = localCopyOf(childText(*snapshot, "localCopy"));
  }

  std::vector<core::SnapshotVersion> snapshotVersions = std::move(*entries);
  // Listed entries take precedence over a derived one. This step has to come before the return
  // statement, which moves `version0` and `timestamp` away.
  if (snapshotVersions.empty() && buildNumber) {
    snapshotVersions.push_back(guessedSnapshotVersion(version0.repr(), timestamp, *buildNumber));
  }
  return core::SnapshotVersioning(
      std::move(*module), std::move(version0), versionOrEmpty(*versioning, "latest"),
      versionOrEmpty(*versioning, "release"), std::move(timestamp), buildNumber, localCopy,
      lastUpdated(*versioning), std::move(snapshotVersions));
}

// Missing texts become empty strings and a missing "updated" stays absent, so an incomplete entry
// does not fail the whole list.
util::Either<std::string, core::SnapshotVersion> Pom::snapshotVersion(const Xml::Node& node) {
  const auto textOrEmpty = [&](std::string_view label) {
    return childText(node, label).value_or(std::string());
  };
  std::optional<util::DateTime> updated;
  if (const auto text = childText(node, "updated")) updated = Xml::parseDateTime(*text);
  return core::SnapshotVersion(core::Classifier(textOrEmpty("classifier")),
                               core::Extension(textOrEmpty("extension")),
                               version::Version(textOrEmpty("value")), updated);
}

// Puts the timestamp and build number in place of the version's ending. "1.0-SNAPSHOT" with
// "20240102.030405" and 3 becomes "1.0-20240102.030405-3".
core::SnapshotVersion Pom::guessedSnapshotVersion(std::string_view version,
                                                  std::string_view timestamp,
                                                  std::int32_t buildNumber) {
  constexpr std::size_t kDropped = 8;  // "SNAPSHOT"
  std::u16string units = platform::toUtf16(version);
  // The cut goes by length alone, in UTF-16 units: 12 units keep the first 4. A version of eight
  // units or fewer leaves nothing, and the comparison keeps the unsigned subtraction from wrapping
  // around.
  units.resize(units.size() > kDropped ? units.size() - kDropped : 0);
  std::string value = platform::toUtf8(units);
  value += timestamp;
  value += '-';
  value += std::to_string(buildNumber);
  return core::SnapshotVersion(core::Classifier("*"), core::Extension("*"),
                               version::Version(std::move(value)), std::nullopt);
}

// A missing version gives the empty version instead of an error, so snapshotVersioning does not
// fail for want of one.
version::Version Pom::readVersion(const Xml::Node& node) {
  const auto text = Xml::text(node, "version", "Version");
  return version::Version(text ? platform::trim(*text) : std::string_view());
}

}  // namespace darezeva::maven
