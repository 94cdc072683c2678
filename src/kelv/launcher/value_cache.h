// The launcher's value cache: values that are expensive to obtain (the daemon's class
// path, the Java home, the build header's settings) kept in small text files under
// "<output folder>/kelv-launcher/<name>" with the key they were computed from.
//
// File format: line 1 is the key's quoted literal (Escaping, non-ASCII escaped), each
// following line one value's quoted literal; lines are separated by a line feed with
// none after the last line (an entry without values is the key line and one line
// feed). Files are replaced atomically; no lock is taken, so two launchers computing
// the same entry both compute it and the file renamed last stays. Only a regular file of
// at most 16 MiB (symbolic links followed) is read: anything else holds no values.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kelv/constants/out_files.h"

namespace kelv::launcher::KelvProcessLauncher {

using ValueComputation = std::function<std::vector<std::string>()>;
using ValueValidator = std::function<bool(const std::vector<std::string>&)>;

// The folder of the value cache: `workDir` / output folder of `mode` / "kelv-launcher".
std::filesystem::path valueCacheFolder(const std::filesystem::path& workDir,
                                       const constants::OutFiles::OutFiles1& outFiles,
                                       constants::OutFolderMode mode);

// The values stored in `folder`/`name` under `key` when the file holds that key and
// `validate` accepts them; otherwise the values of `compute`, which are then stored
// (and not validated). Input/output failures (of the cache or of `compute`/`validate`)
// are raised as std::runtime_error carrying the failure's message, with the failure
// nested; a damaged value line raises Escaping::unliteralize's std::invalid_argument;
// other errors pass unchanged. After a failed computation nothing is written.
std::vector<std::string> cachedComputedValue0(const std::filesystem::path& folder,
                                              std::string_view name, std::string_view key,
                                              const ValueComputation& compute,
                                              const ValueValidator& validate);

// The same, with the cache folder of `mode` under the process's working folder and
// output layout.
std::vector<std::string> cachedComputedValue0(constants::OutFolderMode mode, std::string_view name,
                                              std::string_view key, const ValueComputation& compute,
                                              const ValueValidator& validate);

// Validator of the class-path entry: every stored path exists (a value holding a NUL
// names no path).
bool everyPathExists(const std::vector<std::string>& values);

// Validator of the Java-home entry: there is a first value and it exists (an entry
// without values, or whose first value holds a NUL, is stale).
bool firstPathExists(const std::vector<std::string>& values);

}  // namespace kelv::launcher::KelvProcessLauncher
