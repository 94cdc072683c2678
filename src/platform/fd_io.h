// Whole transfers over a descriptor the caller owns: reading to the end and writing
// everything, with interrupted and partial transfers retried. The callers name the file
// in their own errors, so these answer the system's error number instead of raising.
//
// With them the looks at local files that the fetches of a warm resolve are made of: each
// is one call to the system, and every call these helpers make is counted, so that a test
// can tell how many a fetch costs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

// Appends what `fd` yields to `out` until its end, or until more than `limit` bytes have
// come (then exactly `limit` + 1 of them, enough to tell that the limit was passed).
// Returns 0, or the errno value of a failed read; what came before stays in `out`.
[[nodiscard]] int readAll(int fd, std::string& out,
                          std::size_t limit = std::numeric_limits<std::size_t>::max() - 1);

// readAll for a descriptor opened on a path: the size of a regular file, from an fstat of
// the descriptor, sizes the room, so that a file comes whole in one read (a short read at
// or past that size is its end) and the room is no larger than the file. Anything else
// (a FIFO, a device, a folder) is read as readAll reads it. An fstat that fails answers
// its errno value, having read nothing.
[[nodiscard]] int readAllOfFile(int fd, std::string& out,
                                std::size_t limit = std::numeric_limits<std::size_t>::max() - 1);

// Writes all of `bytes` to `fd`. Returns 0, or the errno value of the write that failed
// (EIO for one that wrote nothing without an error).
[[nodiscard]] int writeAll(int fd, std::string_view bytes);

// open(2) of `path` for reading, not blocking (a FIFO put in place of a file opens without
// waiting for a writer, and reads as what its writer has sent) and closed on exec. Invalid
// on failure, with errno set by the call.
[[nodiscard]] UniqueFd openForReading(const std::filesystem::path& path) noexcept;

// Whether `path` names anything, links followed (a stat): a look that fails for any
// reason finds nothing, as std::filesystem::exists with an error code answers.
[[nodiscard]] bool pathExists(const std::filesystem::path& path) noexcept;

// Whether `path` itself is an entry of its folder, a link not followed (an lstat).
[[nodiscard]] bool entryExists(const std::filesystem::path& path) noexcept;

// How many calls to the system readAll, readAllOfFile, writeAll and the looks above have
// made in this process, failed ones included (a descriptor's close is not counted): for
// tests and diagnostics.
[[nodiscard]] std::size_t fileSystemCalls() noexcept;

}  // namespace platform
