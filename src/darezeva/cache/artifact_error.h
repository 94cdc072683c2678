// Every way in which the cache fails to deliver the file of an artifact.
//
// An ArtifactError is an exception type, but inside the resolver it travels as a value
// on the error side of a result (held by a shared pointer; errors are compared by
// identity). Its message is kind + ": " + description, both fixed at construction; code
// that needs the kind tests the subclass, and rethrow() raises it as that subclass. A password in
// the user information of a URL that a description would repeat shows as "****"; the fields keep
// what they were given.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/util/artifact.h"

namespace darezeva::cache {

class ArtifactError : public std::runtime_error {
 public:
  class NotFound;
  class Forbidden;
  class Unauthorized;
  class DownloadError;
  class WrongLength;
  class WrongChecksum;
  class ChecksumErrors;
  class ChecksumNotFound;
  class ChecksumFormatError;
  class FileTooOldOrNotFound;
  class ForbiddenChangingArtifact;
  class RetryableServerError;
  class MissingOtherArtifactCheck;

  // The fixed phrase of the subclass ("not found", "wrong checksum" ...).
  const std::string& kind() const noexcept { return kind_; }
  const std::string& description() const noexcept { return description_; }
  // The failure behind this one, or null.
  const std::exception_ptr& cause() const noexcept { return cause_; }
  // Throws a copy of this error as its own kind, so that an error carried as a value
  // becomes a failure that catch clauses and callers still tell apart by kind. Every
  // kind implements it.
  [[noreturn]] virtual void rethrow() const = 0;

 protected:
  ArtifactError(std::string kind, std::string_view description, std::exception_ptr cause = nullptr);

 private:
  struct Shown {
    std::string description;
  };
  ArtifactError(std::string kind, Shown shown, std::exception_ptr cause);

  std::string kind_;
  std::string description_;
  std::exception_ptr cause_;
};

// "not found": the text given (a URL, a local path, or the message of a missing-file
// failure). `permanent` is true for an HTTP 404, absent unless the maker sets it.
class ArtifactError::NotFound final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  explicit NotFound(std::string text, std::optional<bool> permanent = std::nullopt,
                    std::exception_ptr cause = nullptr);
  const std::optional<bool>& permanent() const noexcept { return permanent_; }

 private:
  std::optional<bool> permanent_;
};

// "forbidden": the URL (an HTTP 403).
class ArtifactError::Forbidden final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  explicit Forbidden(std::string url);
  const std::string& url() const noexcept { return url_; }

 private:
  std::string url_;
};

// "unauthorized": the URL, then " (" + realm + ")" when the challenge named a realm.
class ArtifactError::Unauthorized final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  Unauthorized(std::string url, std::optional<std::string> realm);
  const std::string& url() const noexcept { return url_; }
  const std::optional<std::string>& realm() const noexcept { return realm_; }

 private:
  std::string url_;
  std::optional<std::string> realm_;
};

// "download error": the maker's reason; the cause when a failure led to it.
class ArtifactError::DownloadError final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  explicit DownloadError(std::string reason, std::exception_ptr cause = nullptr);
};

// "wrong length": file + " (expected " + expected + " B, got " + got + " B)".
class ArtifactError::WrongLength final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  WrongLength(std::int64_t got, std::int64_t expected, std::string file);
  const std::string& file() const noexcept { return file_; }

 private:
  std::string file_;
};

// "wrong checksum": file + " (expected " + sumType + " " + expected + " in " + sumFile +
// ", got " + got + ")".
class ArtifactError::WrongChecksum final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  WrongChecksum(std::string sumType, std::string got, std::string expected, std::string file,
                std::string sumFile);
  const std::string& sumType() const noexcept { return sumType_; }
  const std::string& got() const noexcept { return got_; }
  const std::string& expected() const noexcept { return expected_; }
  const std::string& file() const noexcept { return file_; }
  const std::string& sumFile() const noexcept { return sumFile_; }

 private:
  std::string sumType_;
  std::string got_;
  std::string expected_;
  std::string file_;
  std::string sumFile_;
};

// "checksum errors": each (checksum type, reason) as type + ": " + reason, joined by ", ".
class ArtifactError::ChecksumErrors final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  explicit ChecksumErrors(std::vector<std::pair<std::string, std::string>> errors);
  const std::vector<std::pair<std::string, std::string>>& errors() const noexcept {
    return errors_;
  }

 private:
  std::vector<std::pair<std::string, std::string>> errors_;
};

// "checksum not found": the file whose checksum of `sumType` is not in the cache.
class ArtifactError::ChecksumNotFound final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  ChecksumNotFound(std::string sumType, std::string file);
  const std::string& sumType() const noexcept { return sumType_; }
  const std::string& file() const noexcept { return file_; }

 private:
  std::string sumType_;
  std::string file_;
};

// "checksum format error": the checksum file whose content is not a checksum.
class ArtifactError::ChecksumFormatError final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  ChecksumFormatError(std::string sumType, std::string file);
  const std::string& sumType() const noexcept { return sumType_; }
  const std::string& file() const noexcept { return file_; }

 private:
  std::string sumType_;
  std::string file_;
};

// "file in cache not found or too old": the cached file that would need a download.
class ArtifactError::FileTooOldOrNotFound final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  explicit FileTooOldOrNotFound(std::string file);
  const std::string& file() const noexcept { return file_; }

 private:
  std::string file_;
};

// "changing artifact found": the URL of a changing artifact under a no-changing policy.
class ArtifactError::ForbiddenChangingArtifact final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  explicit ForbiddenChangingArtifact(std::string url);
  const std::string& url() const noexcept { return url_; }

 private:
  std::string url_;
};

// "retryable server error": the URL + " (HTTP " + status code + ")", for a 5xx answer.
class ArtifactError::RetryableServerError final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  RetryableServerError(std::string url, std::int32_t code);
  const std::string& url() const noexcept { return url_; }

 private:
  std::string url_;
};

// "missing check for other artifact": the other artifact's URL + " needs to be checked
// before trying to use " + the artifact's URL.
class ArtifactError::MissingOtherArtifactCheck final : public ArtifactError {
 public:
  [[noreturn]] void rethrow() const override { throw *this; }
  MissingOtherArtifactCheck(util::Artifact artifact, util::Artifact otherArtifact);
  const util::Artifact& artifact() const noexcept { return artifact_; }
  const util::Artifact& otherArtifact() const noexcept { return otherArtifact_; }

 private:
  util::Artifact artifact_;
  util::Artifact otherArtifact_;
};

}  // namespace darezeva::cache
