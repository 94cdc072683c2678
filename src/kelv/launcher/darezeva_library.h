// Finding and loading the resolver library: the shared object of this build that holds the
// resolver and links its libraries (HTTP, archives, XML, Unicode …), so that a launch whose
// value cache is valid loads none of them.
//
// Where: the file kDarezevaLibraryName in the folder of the running executable (its real
// path, /proc/self/exe); the build writes both there. Trust: the folder must be owned by
// the user or root and not writable by group or others unless sticky; the file is opened
// without following a link, must be a regular file owned by the user or root that group and
// others cannot write, and the very descriptor checked is the one loaded, so nothing can
// be swapped between the check and the load.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kelv/launcher/darezeva_service.h"

namespace kelv::launcher {

inline constexpr std::string_view kDarezevaLibraryName = "libkelv-darezeva.so";

// The resolver library could not be used; the message names its expected path.
class DarezevaLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace DarezevaLibrary {

// The expected place of the library for the executable at `executable`.
std::filesystem::path locationFor(const std::filesystem::path& executable);

// The service of the library at `location`, loaded on this call. Raises DarezevaLibraryError:
// "Kelv's resolver library is missing: <path> (it is installed next to the kelv
// executable)" when there is no such file; "Refusing to load Kelv's resolver library <path>:
// <reason>" when the folder or the file fails the trust rules above; "Cannot load Kelv's
// resolver library <path>: <reason>" when it cannot be opened or loaded, or is not of this
// build (no factory, or another interface version).
const DarezevaService& load(const std::filesystem::path& location);

// The service of the library beside the running executable, loaded on the first call and
// kept; a failed load is tried again on the next call. Not thread-safe: the launcher's main
// thread calls it.
const DarezevaService& process();

}  // namespace DarezevaLibrary
}  // namespace kelv::launcher
