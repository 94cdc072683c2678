// Whole-file reads and atomic whole-file writes of small files (settings, caches), and
// the folders that hold them.
// Failures raise platform::IoError (a std::system_error) whose message names the path
// and the system's reason, so callers can tell input/output failures from other errors.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The bytes of the file (symbolic links followed).
std::string readFileBytes(const std::filesystem::path& path);

// The same for a file of at most `maxBytes` bytes; nothing for a larger one, of which no
// more than `maxBytes` + 1 bytes are read. Never waits for a FIFO's writer: one without
// a writer reads as empty.
std::optional<std::string> readFileBytesUpTo(const std::filesystem::path& path,
                                             std::size_t maxBytes);

// The file's text; bytes that are not valid UTF-8 raise an error (EILSEQ).
std::string readUtf8File(const std::filesystem::path& path);

// The text of the file at `path` (symbolic links followed) when it is a regular file of
// at most `maxBytes` bytes; nothing when the path names nothing, something other than a
// regular file (a FIFO, a device, a folder) or a larger file. Never blocks on a FIFO or
// a device, and reads no more than `maxBytes` + 1 bytes. Raises IoError for other
// failures, bytes that are not valid UTF-8 included (EILSEQ).
std::optional<std::string> readRegularUtf8File(const std::filesystem::path& path,
                                               std::size_t maxBytes);

// Who may read a file written atomically.
enum class FileAccess {
  kShared,     // 0644 less the umask
  kOwnerOnly,  // exactly 0600, whatever the umask: the file may hold secrets
};

// Whether an atomic write also waits until the new content is on the disk.
enum class Durability {
  kDurable,      // synced before the rename: survives a machine crash (caches, settings)
  kVisibleOnly,  // not synced: readers see old or new, a crash may lose it (live state)
};

// Replaces the file's content with `bytes`: the bytes go to a temporary file in the
// same folder, which is then renamed over the path, so a concurrent reader sees either
// the complete old or the complete new file and a failure leaves the old one intact.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         Durability durability = Durability::kDurable,
                         FileAccess access = FileAccess::kShared);

// Creates the folder `dir` and every missing folder above it, each with exactly `mode`
// (the umask does not apply); folders that exist, or are links to folders, are kept as
// they are. Raises IoError naming the folder that cannot be created.
void createFolders(const std::filesystem::path& dir, mode_t mode);

}  // namespace platform
