// Small helpers shared by the launcher tests: waiting for a file's content, listing a
// folder, and file identities.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "tests/support/concurrency.h"
#include "tests/support/files.h"

namespace kelv::launcher::testing {

// Polls until the file holds `expected` or `timeout` has passed; returns what the file
// held last (nothing when it was missing).
inline std::optional<std::string> waitForContent(const std::filesystem::path& p,
                                                 const std::string& expected,
                                                 std::chrono::milliseconds timeout) {
  std::optional<std::string> last;
  (void)test_support::eventually(
      [&] {
        last = test_support::readFile(p);
        return last == expected;
      },
      timeout);
  return last;
}

// The names in a folder.
inline std::set<std::string> listFolder(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Inode and modification time: unchanged when a file was neither replaced nor written.
struct FileIdentity {
  ino_t inode = 0;
  long long mtimeNanos = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline FileIdentity identityOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

// Sets a file's modification time far into the past, so that any later write shows.
inline void ageFile(const std::filesystem::path& p) {
  std::filesystem::last_write_time(
      p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365));
}

}  // namespace kelv::launcher::testing
