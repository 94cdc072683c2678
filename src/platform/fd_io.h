// Whole transfers over a descriptor the caller owns: reading to the end and writing
// everything, with interrupted and partial transfers retried. The callers name the file
// in their own errors, so these answer the system's error number instead of raising.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace platform {

// Appends what `fd` yields to `out` until its end, or until more than `limit` bytes have
// come (then exactly `limit` + 1 of them, enough to tell that the limit was passed).
// Returns 0, or the errno value of a failed read; what came before stays in `out`.
[[nodiscard]] int readAll(int fd, std::string& out,
                          std::size_t limit = std::numeric_limits<std::size_t>::max() - 1);

// Writes all of `bytes` to `fd`. Returns 0, or the errno value of the write that failed
// (EIO for one that wrote nothing without an error).
[[nodiscard]] int writeAll(int fd, std::string_view bytes);

}  // namespace platform
