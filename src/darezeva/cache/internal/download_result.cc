/*
 * Prints a download result as a record; an error that is present is dereferenced twice, so its
 * pointer must not be null.
 */
#include "darezeva/cache/internal/download_result.h"

#include "platform/printing.h"

namespace darezeva::cache::internal {

std::string DownloadResult::toString() const {
  return platform::printRecord(
      "DownloadResult", url, file.string(),
      errorOpt ? "Some(" + std::string((*errorOpt)->what()) + ")" : std::string("None"));
}

std::ostream& operator<<(std::ostream& out, const DownloadResult& result) {
  return out << result.toString();
}

}  // namespace darezeva::cache::internal
