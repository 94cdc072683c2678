// Small helpers shared by the launcher tests: reading files, waiting for a file's
// content, and file identities.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace kelv::launcher::testing {

// The whole file, or nothing when it cannot be opened.
inline std::optional<std::string> readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

// Polls until the file holds `expected` or `timeout` has passed; returns what the file
// held last (nothing when it was missing).
inline std::optional<std::string> waitForContent(const std::filesystem::path& p,
                                                 const std::string& expected,
                                                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<std::string> last;
  while (true) {
    last = readFile(p);
    if (last == expected || std::chrono::steady_clock::now() >= deadline) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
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

inline unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace kelv::launcher::testing
