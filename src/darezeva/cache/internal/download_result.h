// What the download engine did with one URL of an artifact: the URL, where its file
// lives, and the failure if there was one.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "darezeva/cache/artifact_error.h"

namespace darezeva::cache::internal {

// A plain value; errors compare by identity, as everywhere in the cache.
struct DownloadResult {
  using ErrorPtr = std::shared_ptr<const ArtifactError>;

  // The artifact's own URL or the URL of one of its checksum files.
  std::string url;
  // The file of the URL in the cache (a local "file:" URL that is not cached: the file).
  std::filesystem::path file;
  // Absent on success.
  std::optional<ErrorPtr> errorOpt;

  friend bool operator==(const DownloadResult&, const DownloadResult&) = default;
  // "DownloadResult(url, file, None)" or "... Some(<kind>: <description>))".
  [[nodiscard]] std::string toString() const;
};

std::ostream& operator<<(std::ostream& out, const DownloadResult& result);

// Whether the failure behind `error` (its cause) is an E.
template <class E>
[[nodiscard]] bool causedBy(const ArtifactError& error) {
  if (!error.cause()) return false;
  try {
    std::rethrow_exception(error.cause());
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace darezeva::cache::internal
