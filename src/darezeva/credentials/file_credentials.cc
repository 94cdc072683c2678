/*
 * Turns a credentials file into direct credentials. get() checks the file's status first, which
 * settles a missing file and the warning about its mode, then hands the bytes to parse(). parse()
 * makes one record for each key that ends in ".username" and looks up the other fields under the
 * same prefix. Calls of get() without an argument share one set of paths already warned about,
 * guarded by a mutex.
 */
#include "darezeva/credentials/file_credentials.h"

#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <optional>

#include "platform/hashing.h"
#include "platform/io_error.h"
#include "platform/printing.h"
#include "platform/properties_text.h"
#include "platform/text_file.h"
#include "platform/unicode.h"

namespace darezeva::credentials {
namespace {

constexpr std::string_view kUserSuffix = ".username";

using Table = std::map<std::string, std::string>;

// Null means the key is absent; a key with an empty value gives a pointer to the empty text. The
// pointer is good while the table lives.
const std::string* find(const Table& table, const std::string& key) {
  const auto it = table.find(key);
  return it == table.end() ? nullptr : &it->second;
}

// The flag under `key`, `fallback` when absent.
bool flag(const Table& table, const std::string& key, bool fallback) {
  const std::string* value = find(table, key);
  if (value == nullptr) return fallback;
  if (platform::compareUtf16IgnoreCase(*value, "true") == 0) return true;
  if (platform::compareUtf16IgnoreCase(*value, "false") == 0) return false;
  // Other texts, such as "yes", "1" or an empty value, raise instead of taking the fallback.
  throw CredentialsFileError("For input string: \"" + *value + "\"");
}

std::string octal(mode_t mode) {
  std::string out;
  // Four digits, highest first: for mode 0640 the shifts 9, 6, 3 and 0 give 0, 6, 4 and 0.
  for (int shift = 9; shift >= 0; shift -= 3) out += static_cast<char>('0' + ((mode >> shift) & 7));
  return out;
}

}  // namespace

PermissionWarnings& PermissionWarnings::process() {
  // Never destroyed: credentials may be read while the process exits.
  static auto* const warnings = new PermissionWarnings(std::cerr);
  return *warnings;
}

void PermissionWarnings::warnOnce(const std::string& path, mode_t mode) {
  const std::lock_guard lock(mutex_);
  // Paths are compared as text, so two spellings of one file warn separately.
  if (!warned_.insert(path).second) return;
  out_ << "Warning: the credentials file " << path << " can be read by other users (mode "
       << octal(mode & 07777) << "); make it readable by its owner only" << std::endl;
}

std::vector<DirectCredentials> FileCredentials::get() const {
  return get(PermissionWarnings::process());
}

std::vector<DirectCredentials> FileCredentials::get(PermissionWarnings& warnings) const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    const int error = errno;
    // Errors other than an absent path, such as a directory that may not be searched, raise even
    // for an optional file.
    if (error != ENOENT && error != ENOTDIR) throw platform::IoError::fromErrno(path_, error);
    // Mode 0 is not a regular file, so a missing path takes the same branch below as a directory.
    st.st_mode = 0;
  }
  if (!S_ISREG(st.st_mode)) {
    if (optional_) return {};
    throw CredentialsFileError("Credential file " + path_ + " not found");
  }
  // Modes 0640 and 0604 warn, 0600 does not; the file is read either way.
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) warnings.warnOnce(path_, st.st_mode);
  return parse(platform::readFileBytes(path_), path_);
}

std::vector<DirectCredentials> FileCredentials::parse(std::string_view content,
                                                      std::string_view origin) {
  const Table table = platform::readPropertiesText(content, platform::PropertiesEncoding::kUtf8);
  std::vector<DirectCredentials> out;
  // The table is ordered by key, so the records come out in key order, not in the order of the
  // file's lines.
  for (const auto& [key, user] : table) {
    if (!key.ends_with(kUserSuffix)) continue;
    const std::string prefix = key.substr(0, key.size() - kUserSuffix.size());
    const std::string* password = find(table, prefix + ".password");
    if (password == nullptr) {
      // One incomplete entry fails the whole file: the records built so far are not returned.
      throw CredentialsFileError("Property " + prefix + ".password not found in " +
                                 std::string(origin));
    }
    const std::string* host = find(table, prefix + ".host");
    if (host == nullptr) {
      throw CredentialsFileError("Property " + prefix + ".host not found in " +
                                 std::string(origin));
    }
    const std::string* realm = find(table, prefix + ".realm");
    const bool matchHost = flag(table, prefix + ".auto", true);
    const bool httpsOnly = flag(table, prefix + ".https-only", false);
    const bool passOnRedirect = flag(table, prefix + ".pass-on-redirect", false);
    out.push_back(DirectCredentials::apply(*host, user, *password)
                      .withRealm(realm ? std::optional<std::string>(*realm) : std::nullopt)
                      .withMatchHost(matchHost)
                      .withHttpsOnly(httpsOnly)
                      .withPassOnRedirect(passOnRedirect));
  }
  return out;
}

std::int32_t FileCredentials::hashCode() const noexcept {
  // Covers the path and the flag, not the file's contents, so hashing reads nothing from disk.
  return platform::RecordHash("FileCredentials").addText(path_).addBool(optional_).result();
}

std::string FileCredentials::toString() const {
  return platform::printRecord("FileCredentials", path_, optional_);
}

std::ostream& operator<<(std::ostream& out, const FileCredentials& credentials) {
  return out << credentials.toString();
}

}  // namespace darezeva::credentials
