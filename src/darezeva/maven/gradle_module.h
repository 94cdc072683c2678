// The Gradle module metadata document of a module version: the records it is decoded
// into and the strict decoder (only the known keys are read, each at most once).
#pragma once

#include <tsl/ordered_map.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "darezeva/core/project.h"
#include "darezeva/util/either.h"
#include "platform/lazy.h"

namespace darezeva::maven {

// One decoded document. Immutable value; decoding raises util::JsonReadError.
struct GradleModule {
  // An attribute value: a JSON string, or a 32-bit integer kept as its decimal text.
  struct StringOrInt {
    std::string value;
    friend bool operator==(const StringOrInt&, const StringOrInt&) = default;
  };
  // A version-object value: one text, or a list of texts (null gives the empty list).
  struct StringOrSeqString {
    std::variant<std::string, std::vector<std::string>> value;
    friend bool operator==(const StringOrSeqString&, const StringOrSeqString&) = default;
  };
  using Attributes = std::map<std::string, StringOrInt>;
  // Kept in document order: failure messages print the entries as written.
  using VersionObject = tsl::ordered_map<std::string, StringOrSeqString>;

  struct Component {
    std::string group;
    std::string module;
    std::string version;
    Attributes attributes;
    friend bool operator==(const Component&, const Component&) = default;
  };

  // A dependency or a dependency constraint.
  struct ModuleDependency {
    std::string group;
    std::string module;
    VersionObject versionObject;
    Attributes attributes;
    std::optional<bool> endorseStrictVersions;

    // The entries of versionObject whose value is a single text, in document order.
    [[nodiscard]] tsl::ordered_map<std::string, std::string> version() const;
    friend bool operator==(const ModuleDependency&, const ModuleDependency&) = default;
  };

  struct ModuleFile {
    std::string name;
    std::string url;
    std::optional<std::int64_t> size;
    std::optional<std::string> sha512;
    std::optional<std::string> sha256;
    std::optional<std::string> sha1;
    std::optional<std::string> md5;
    friend bool operator==(const ModuleFile&, const ModuleFile&) = default;
  };

  struct Capability {
    std::string group;
    std::string name;
    std::string version;
    friend bool operator==(const Capability&, const Capability&) = default;
  };

  // Where the variant's contents are published instead ("available-at").
  struct AvailableAt {
    std::string url;
    std::string group;
    std::string module;
    std::string version;
    friend bool operator==(const AvailableAt&, const AvailableAt&) = default;
  };

  struct Variant {
    std::string name;
    Attributes attributes;
    std::vector<ModuleDependency> dependencies;
    std::vector<ModuleDependency> dependencyConstraints;
    std::vector<ModuleFile> files;
    std::optional<AvailableAt> availableAt;
    std::vector<Capability> capabilities;

    // Attribute name -> value text; computed once on first use under the variant's lock.
    [[nodiscard]] const std::map<std::string, std::string>& attributesMap() const;
    friend bool operator==(const Variant& a, const Variant& b);

   private:
    platform::OnceValue<std::map<std::string, std::string>> attributesMap_;
  };

  std::string formatVersion;
  Component component;
  std::vector<Variant> variants;

  // Decodes a whole document (exactly one JSON object, white space around it). Raises
  // util::JsonReadError with the reason of the first fault.
  [[nodiscard]] static GradleModule decode(std::string_view text);

  // The configurations of every project made from a document: "compile", "runtime"
  // extending it and "test" extending "runtime".
  [[nodiscard]] static const core::Project::Configurations& configurations();

  // The project this document describes, as the given component (the document's own
  // when none is given). Raises std::runtime_error for a version object of no known
  // shape, and the model's errors for invalid coordinates.
  [[nodiscard]] core::Project project(const std::optional<Component>& expected) const;

  // The absolute URL of a variant file that a remote document lists, or why it is
  // refused. Accepted are relative references that stay under the module-version folder
  // `versionFolderUrl` (which ends with "/") once "." and ".." are resolved, and http or
  // https URLs whose host is the folder's host; anything else ("file:" URLs, other hosts,
  // absolute paths, escaped dots or separators) is refused.
  [[nodiscard]] static util::Either<std::string, std::string> variantFileUrl(
      std::string_view versionFolderUrl, std::string_view fileUrl);

  friend bool operator==(const GradleModule&, const GradleModule&) = default;
};

}  // namespace darezeva::maven
