/*
 * Makes the files that the archive tests unpack or check, and reads the results back for
 * comparison. Archives come from real command line tools through runTool, from arArchive, which
 * lays out the bytes itself, or from patchTarLinkNames, which rewrites a finished tar file in
 * place. The functions keep no state between calls. Most helpers raise an exception when a step
 * fails, so a broken fixture stops the test instead of feeding it a wrong archive.
 */
#include "tests/darezeva/cache/archive_fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/command_runner.h"
#include "platform/environment.h"
#include "tests/support/files.h"

namespace darezeva::cache::testing {
namespace {

namespace fs = std::filesystem;

std::string searchPath() {
  return platform::Environment::process().get("PATH").value_or("/usr/bin:/bin");
}

// Fields of an ar header have fixed widths and no separators, so a short value is padded with
// blanks and a longer one is cut: field("0", 6) is "0" and five blanks.
std::string field(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

}  // namespace

std::optional<std::string> missingTool(const std::vector<std::string>& tools) {
  for (const auto& tool : tools) {
    if (!platform::findOnSearchPath(tool, searchPath())) return tool;
  }
  return std::nullopt;
}

std::string runTool(const std::vector<std::string>& argv, const fs::path& workdir) {
  platform::Command command;
  if (workdir.empty()) {
    command.argv = argv;
  } else {
    // The shell takes `workdir` as $0 and the tool with its arguments as "$@", so neither needs
    // quoting. The && keeps the tool from running in the wrong folder when cd fails.
    command.argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", workdir.string()};
    command.argv.insert(command.argv.end(), argv.begin(), argv.end());
  }
  command.errors = platform::CommandErrors::kMerge;
  const auto result = platform::runCommand(command);
  if (result.exitStatus != 0) {
    throw std::runtime_error(argv.front() + " failed (" + std::to_string(result.exitStatus) +
                             "): " + result.output);
  }
  return result.output;
}

void writeEntry(const fs::path& path, std::string_view content, mode_t mode, std::int64_t mtime) {
  fs::create_directories(path.parent_path());
  test_support::writeFile(path, content);
  fs::permissions(path, static_cast<fs::perms>(mode));
  // Comes last, because writing the content moves the modification time.
  setTime(path, mtime);
}

void setTime(const fs::path& path, std::int64_t mtime) {
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("cannot set the time of " + path.string());
  }
}

std::int64_t timeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("no file " + path.string());
  return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("no file " + path.string());
  return st.st_mode & 07777;
}

mode_t currentUmask() {
  // Read from the kernel: setting it to read it back would race with other threads.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value is octal after a tab, which stoi skips: "Umask:\t0022" gives 18, that is 022.
    if (line.starts_with("Umask:"))
      return static_cast<mode_t>(std::stoi(line.substr(6), nullptr, 8));
  }
  throw std::runtime_error("no umask in /proc/self/status");
}

void patchTarLinkNames(const fs::path& path, std::string_view from, std::string_view to) {
  constexpr std::size_t kBlock = 512, kLinkName = 157, kLinkNameSize = 100, kChecksum = 148;
  std::string bytes = test_support::readFile(path).value();
  // Looks at every 512-byte block instead of following the entry sizes; blocks without the "ustar"
  // magic at offset 257, such as file data, are left alone.
  for (std::size_t at = 0; at + kBlock <= bytes.size(); at += kBlock) {
    char* header = bytes.data() + at;
    if (std::memcmp(header + 257, "ustar", 5) != 0) continue;
    // A link name that fills all 100 bytes has no terminating zero, hence strnlen.
    if (std::string_view(header + kLinkName, strnlen(header + kLinkName, kLinkNameSize)) != from) {
      continue;
    }
    std::memset(header + kLinkName, 0, kLinkNameSize);
    std::memcpy(header + kLinkName, to.data(), std::min(to.size(), kLinkNameSize));
    // The checksum is the sum of all header bytes with its own field counted as eight blanks, so
    // the blanks must be in place before summing.
    std::memset(header + kChecksum, ' ', 8);
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) sum += static_cast<unsigned char>(header[i]);
    std::snprintf(header + kChecksum, 8, "%06o", sum);
  }
  test_support::writeFile(path, bytes);
}

std::string arArchive(const std::vector<ArMember>& members) {
  std::string out = "!<arch>\n";
  for (const auto& m : members) {
    std::string name;
    std::string data = m.data;
    if (m.rawName) {
      name = m.name;
    } else if (m.bsdName) {
      // In BSD form the size field counts the name too: a 20-byte name with 5 data bytes gives
      // "#1/20" and size 25.
      name = "#1/" + std::to_string(m.name.size());
      data = m.name + data;
    } else {
      name = m.name + "/";
    }
    out += field(name, 16) + field(std::to_string(m.mtime), 12) + field("0", 6) + field("0", 6) +
           field(m.mode, 8) + field(std::to_string(data.size()), 10) + "`\n";
    out += data;
    // Members start at even offsets; the padding byte is not counted in the size field.
    if (data.size() % 2 != 0) out += '\n';
  }
  return out;
}

std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1'103'515'245 + 12'345;
    // The remainder is 0 to 254, so adding 1 gives 1 to 255 and no zero byte.
    c = static_cast<char>(1 + (state >> 16) % 255);
  }
  return bytes;
}

::testing::AssertionResult holdsBytes(const fs::path& path, std::string_view expected) {
  const auto bytes = test_support::readFile(path);
  if (!bytes) return ::testing::AssertionFailure() << path << " cannot be read";
  if (*bytes == expected) return ::testing::AssertionSuccess();
  // When one content is a prefix of the other, this stops at the shorter length.
  std::size_t at = 0;
  while (at < bytes->size() && at < expected.size() && (*bytes)[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << path << " holds " << bytes->size() << " bytes, not " << expected.size()
         << ", the first difference at byte " << at;
}

std::vector<std::string> listTree(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    out.push_back(entry.path().lexically_relative(dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace darezeva::cache::testing
