/*
 * Composes the texts of the download and cache errors. Each nested type hands a fixed kind and a
 * description built from its arguments to the ArtifactError constructor, which joins them into the
 * what() text. Descriptions pass through maskedUrls there, while the fields of the nested types
 * keep their arguments as given. Those constructors rely on the base being initialized before the
 * fields: the text is built first, and the arguments are moved away afterwards.
 */
#include "darezeva/cache/artifact_error.h"

#include "platform/url.h"

namespace darezeva::cache {
namespace {

// The pairs (MD5, a) and (SHA-1, b) give "MD5: a, SHA-1: b"; an empty list gives an empty text.
std::string joinedChecksumErrors(const std::vector<std::pair<std::string, std::string>>& errors) {
  std::string out;
  for (const auto& [type, reason] : errors) {
    if (!out.empty()) out += ", ";
    out += type;
    out += ": ";
    out += reason;
  }
  return out;
}

}  // namespace

// description is needed for both what() and description_, so it is not moved; kind is copied into
// the message before its move. The cause adds nothing to the text.
ArtifactError::ArtifactError(std::string kind, std::string description, std::exception_ptr cause)
    : std::runtime_error(kind + ": " + platform::maskedUrls(description)),
      kind_(std::move(kind)),
      description_(platform::maskedUrls(description)),
      cause_(std::move(cause)) {}

ArtifactError::NotFound::NotFound(std::string text, std::optional<bool> permanent,
                                  std::exception_ptr cause)
    : ArtifactError("not found", std::move(text), std::move(cause)), permanent_(permanent) {}

ArtifactError::Forbidden::Forbidden(std::string url)
    : ArtifactError("forbidden", url), url_(std::move(url)) {}

// The test is for presence, not content: an empty realm still prints as " ()".
ArtifactError::Unauthorized::Unauthorized(std::string url, std::optional<std::string> realm)
    : ArtifactError("unauthorized", realm ? url + " (" + *realm + ")" : url),
      url_(std::move(url)),
      realm_(std::move(realm)) {}

ArtifactError::DownloadError::DownloadError(std::string reason, std::exception_ptr cause)
    : ArtifactError("download error", std::move(reason), std::move(cause)) {}

// got comes before expected in the parameters but after it in the text: got 10, expected 12 for
// a.jar reads "a.jar (expected 12 B, got 10 B)". Swapped arguments would still compile.
ArtifactError::WrongLength::WrongLength(std::int64_t got, std::int64_t expected, std::string file)
    : ArtifactError("wrong length", file + " (expected " + std::to_string(expected) + " B, got " +
                                        std::to_string(got) + " B)"),
      file_(std::move(file)) {}

ArtifactError::WrongChecksum::WrongChecksum(std::string sumType, std::string got,
                                            std::string expected, std::string file,
                                            std::string sumFile)
    : ArtifactError("wrong checksum", file + " (expected " + sumType + " " + expected + " in " +
                                          sumFile + ", got " + got + ")"),
      sumType_(std::move(sumType)),
      got_(std::move(got)),
      expected_(std::move(expected)),
      file_(std::move(file)),
      sumFile_(std::move(sumFile)) {}

ArtifactError::ChecksumErrors::ChecksumErrors(
    std::vector<std::pair<std::string, std::string>> errors)
    : ArtifactError("checksum errors", joinedChecksumErrors(errors)), errors_(std::move(errors)) {}

ArtifactError::ChecksumNotFound::ChecksumNotFound(std::string sumType, std::string file)
    : ArtifactError("checksum not found", file),
      sumType_(std::move(sumType)),
      file_(std::move(file)) {}

ArtifactError::ChecksumFormatError::ChecksumFormatError(std::string sumType, std::string file)
    : ArtifactError("checksum format error", file),
      sumType_(std::move(sumType)),
      file_(std::move(file)) {}

ArtifactError::FileTooOldOrNotFound::FileTooOldOrNotFound(std::string file)
    : ArtifactError("file in cache not found or too old", file), file_(std::move(file)) {}

ArtifactError::ForbiddenChangingArtifact::ForbiddenChangingArtifact(std::string url)
    : ArtifactError("changing artifact found", url), url_(std::move(url)) {}

// The code goes into the text alone; no field is set from it here.
ArtifactError::RetryableServerError::RetryableServerError(std::string url, std::int32_t code)
    : ArtifactError("retryable server error", url + " (HTTP " + std::to_string(code) + ")"),
      url_(std::move(url)) {}

// The text names otherArtifact first, since that is the one whose check has to come earlier.
ArtifactError::MissingOtherArtifactCheck::MissingOtherArtifactCheck(util::Artifact artifact,
                                                                    util::Artifact otherArtifact)
    : ArtifactError(
          "missing check for other artifact",
          otherArtifact.url() + " needs to be checked before trying to use " + artifact.url()),
      artifact_(std::move(artifact)),
      otherArtifact_(std::move(otherArtifact)) {}

}  // namespace darezeva::cache
