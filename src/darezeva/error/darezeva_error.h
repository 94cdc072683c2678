// The root of the errors the resolution front end hands to its callers, and the failure
// of an artifact download.
//
// Every error is complete when its constructor returns: the message, the cause and the
// fields never change, so an error may be read from any thread. Errors travel as shared
// pointers (the very same error is handed on, never a copy). A printed form never
// carries a password: URLs quoted in a message show their password as "****".
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/cache/artifact_error.h"
#include "darezeva/util/artifact.h"

namespace darezeva::error {

class DarezevaError : public std::runtime_error {
 public:
  // The full name of the concrete error type, "darezeva.error.ResolutionError.Several"
  // and the like.
  [[nodiscard]] virtual std::string_view typeName() const noexcept = 0;
  // The message, exactly as built.
  [[nodiscard]] std::string message() const { return what(); }
  // The failure behind this one, or null.
  [[nodiscard]] const std::shared_ptr<const std::exception>& cause() const noexcept {
    return cause_;
  }
  // The type's full name, ": " and the message.
  [[nodiscard]] std::string toString() const;

 protected:
  DarezevaError(const std::string& message, std::shared_ptr<const std::exception> cause)
      : std::runtime_error(message), cause_(std::move(cause)) {}

 private:
  std::shared_ptr<const std::exception> cause_;
};

// Artifacts of a resolution that could not be fetched.
class FetchError : public DarezevaError {
 public:
  class DownloadingArtifacts;

 protected:
  using DarezevaError::DarezevaError;
};

// "Error fetching artifacts:\n", then one line "<url>: <kind>: <description>\n" per
// failure, in order (URLs with their password masked). The cause is the first failure.
class FetchError::DownloadingArtifacts final : public FetchError {
 public:
  using Failure = std::pair<util::Artifact, std::shared_ptr<const cache::ArtifactError>>;

  explicit DownloadingArtifacts(std::vector<Failure> errors);

  [[nodiscard]] const std::vector<Failure>& errors() const noexcept { return errors_; }
  [[nodiscard]] std::string_view typeName() const noexcept override;

 private:
  std::vector<Failure> errors_;
};

std::ostream& operator<<(std::ostream& out, const DarezevaError& error);

}  // namespace darezeva::error
