// Which URLs a runtime archive may be fetched from. A runtime archive is code that is
// unpacked and run, so it comes over https only; from the local disk ("file:") only when
// the runtime index itself came from a file repository, whose owner chose those files.
// The rule holds for every URL of a fetch, the final one after redirects included.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace darezeva::jvm {

// An immutable value; pure.
class ArchiveUrlRule {
 public:
  // Https only.
  ArchiveUrlRule() = default;
  explicit ArchiveUrlRule(bool allowFile) : allowFile_(allowFile) {}

  // The rule for an index read from the repository rooted at `repositoryUrl`: file URLs
  // are allowed exactly when that root is a file URL.
  [[nodiscard]] static ArchiveUrlRule forIndexRepository(std::string_view repositoryUrl);

  bool allowFile() const noexcept { return allowFile_; }

  // Nothing when `url` may be fetched, else the reason: "Refusing to fetch the runtime
  // archive " + url + " (only https URLs are allowed)" or, when file URLs are allowed,
  // "... (only https and file URLs are allowed)". The scheme is compared without regard
  // to ASCII case; an https URL must name its host ("https://" and something after).
  [[nodiscard]] std::optional<std::string> refusal(std::string_view url) const;

  // "ArchiveUrlRule(" + allowFile + ")".
  std::string toString() const;
  friend bool operator==(const ArchiveUrlRule&, const ArchiveUrlRule&) = default;

 private:
  bool allowFile_ = false;
};

}  // namespace darezeva::jvm
