// A credentials file: a properties file holding any number of credentials, each under a
// key prefix of the user's choosing ("p.username", "p.password", "p.host", and the
// optional "p.realm", "p.auto", "p.https-only", "p.pass-on-redirect").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/credentials/credentials.h"
#include "darezeva/credentials/direct_credentials.h"

namespace darezeva::credentials {

// A credentials file that is missing (when required), lacks a key, or holds a flag that
// is neither "true" nor "false".
class CredentialsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The warnings about credentials files that users other than their owner can read: one
// line per file, given once however often the file is read. Thread-safe.
class PermissionWarnings {
 public:
  explicit PermissionWarnings(std::ostream& out) : out_(out) {}
  // The process's warnings, on standard error.
  static PermissionWarnings& process();

  // Writes the warning for `path` (whose mode is `mode`) unless it was written before.
  void warnOnce(const std::string& path, mode_t mode);

 private:
  std::ostream& out_;
  std::mutex mutex_;
  std::set<std::string> warned_;
};

// An immutable record with structural equality.
class FileCredentials final : public Credentials {
 public:
  FileCredentials(std::string path, bool optional) : path_(std::move(path)), optional_(optional) {}

  const std::string& path() const noexcept { return path_; }
  bool optional() const noexcept { return optional_; }

  // The credentials of the file, read anew (symbolic links followed, bytes decoded as
  // UTF-8 with malformed sequences replaced). Nothing for a missing file, or something
  // other than a regular file, when `optional`; else CredentialsFileError
  // "Credential file <path> not found". A file that group or others may read is warned
  // about on standard error, once per process. Raises platform::IoError when the file
  // exists but cannot be read, and what `parse` raises.
  [[nodiscard]] std::vector<DirectCredentials> get() const override;
  // The same, warning through `warnings`.
  [[nodiscard]] std::vector<DirectCredentials> get(PermissionWarnings& warnings) const;

  // The credentials of a properties text, one per key ending in ".username", in key
  // order; every one is optional. The first fault raises CredentialsFileError and no
  // credentials are returned: "Property <p>.password not found in <origin>" (the password
  // is looked for before the host), "Property <p>.host not found in <origin>", or
  // "For input string: \"<value>\"" for a flag other than "true" or "false" in any
  // letter case (not trimmed).
  [[nodiscard]] static std::vector<DirectCredentials> parse(std::string_view content,
                                                            std::string_view origin);

  // The 17/37 record hash over "FileCredentials", the path and the flag.
  std::int32_t hashCode() const noexcept override;
  // "FileCredentials(/home/u/.config/darezeva/credentials.properties, true)".
  std::string toString() const override;
  // Equal to a source of this kind with equal fields.
  [[nodiscard]] bool equals(const Credentials& other) const noexcept override {
    const auto* same = dynamic_cast<const FileCredentials*>(&other);
    return same != nullptr && *this == *same;
  }
  friend bool operator==(const FileCredentials& a, const FileCredentials& b) noexcept {
    return a.path_ == b.path_ && a.optional_ == b.optional_;
  }

 private:
  std::string path_;
  bool optional_;
};

std::ostream& operator<<(std::ostream& out, const FileCredentials& credentials);

}  // namespace darezeva::credentials
