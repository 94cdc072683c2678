/*
 * Builds the printed form shared by these errors, and the message and cause of a failed artifact
 * download from its list of failures.
 */
#include "darezeva/error/darezeva_error.h"

#include <ostream>

#include "platform/url.h"

namespace darezeva::error {
namespace {

// Only the artifact's URL goes through the masking here; the failure's own text is added as it
// stands. An empty list leaves just the heading.
std::string downloadingMessage(
    const std::vector<FetchError::DownloadingArtifacts::Failure>& errors) {
  std::string out = "Error fetching artifacts:\n";
  for (const auto& [artifact, failure] : errors) {
    out += platform::maskedUrl(artifact.url());
    out += ": ";
    out += failure->what();
    out += '\n';
  }
  return out;
}

std::shared_ptr<const std::exception> firstCause(
    const std::vector<FetchError::DownloadingArtifacts::Failure>& errors) {
  // front() on an empty vector is undefined, so no failures means a null cause.
  if (errors.empty()) return nullptr;
  return errors.front().second;
}

}  // namespace

std::string DarezevaError::toString() const {
  std::string out(typeName());
  out += ": ";
  out += what();
  return out;
}

// The base is initialized first, so both helpers read `errors` before it is moved into the member.
FetchError::DownloadingArtifacts::DownloadingArtifacts(std::vector<Failure> errors)
    : FetchError(downloadingMessage(errors), firstCause(errors)), errors_(std::move(errors)) {}

std::string_view FetchError::DownloadingArtifacts::typeName() const noexcept {
  return "darezeva.error.FetchError.DownloadingArtifacts";
}

std::ostream& operator<<(std::ostream& out, const DarezevaError& error) {
  return out << error.toString();
}

}  // namespace darezeva::error
