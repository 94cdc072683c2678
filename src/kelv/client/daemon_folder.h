// The daemon folder as the client uses it: created private to the user, and read only
// when neither it nor the files the client reads from it could have been written by
// another user (a daemon folder that others can write would let them point the client
// at their own process and port).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace kelv::client {

// Creates the folder (mode 0700) and any missing parents, then checks that the folder
// is owned by the current user and not writable by group or others. Raises
// UnsafeDaemonFolderError or platform::IoError.
void ensureDaemonFolder(const std::string& folder);

// The whole content of a file of the daemon folder, refusing a symbolic link, a file that
// is not regular, one owned by another user and one writable by group or others. Raises
// UnsafeDaemonFolderError or platform::IoError (a missing file included).
std::string readDaemonFile(const std::string& path);

// What a file the client (or the launcher) creates in the daemon folder is for.
enum class DaemonFileUse {
  kLock,    // a lock file: opened read-write, created when missing, never emptied
  kOutput,  // a started daemon's output: opened write-only, created or emptied
};

// Opens a file of the daemon folder close-on-exec without following a symbolic link:
// a link (a planted one would have the open create or empty a file elsewhere) or
// anything but a regular file is refused with UnsafeDaemonFolderError naming the file,
// before anything is written. Raises platform::IoError when the system refuses.
platform::UniqueFd openDaemonFile(const std::string& path, DaemonFileUse use);

// Removes the "processId" and "socketPort" files of the folder, if any, so that only a
// daemon started afterwards can have written what is read from them (a dead daemon's
// port may belong to another program by now). Raises platform::IoError.
void removeDaemonNumberFiles(const std::string& folder);

// Decimal numbers as the daemon writes them: an optional sign, then digits, nothing
// else (no blanks, no line end). Raise NumberFormatError.
std::int64_t parseLong(std::string_view text);
std::int32_t parseInt(std::string_view text);

}  // namespace kelv::client
