// Reading and writing whole files in tests, without the code under test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// The bytes of a file, or nothing when it cannot be opened.
[[nodiscard]] std::optional<std::string> readFile(const std::filesystem::path& path);

// Replaces the file's content with `content` (creating the file). Raises
// std::runtime_error when the file cannot be written.
void writeFile(const std::filesystem::path& path, std::string_view content);

// writeFile, then gives the file `mode` (by default executable by everyone).
void writeExecutable(const std::filesystem::path& path, std::string_view content,
                     mode_t mode = 0755);

// The permission bits (with set-id and sticky bits) of the file itself, a link not
// followed; 0 when it does not exist.
[[nodiscard]] mode_t modeOf(const std::filesystem::path& path);

// Everything a descriptor yields until its end (retrying interrupted reads).
[[nodiscard]] std::string readToEnd(int fd);

}  // namespace test_support
