// The failure of an unpacking.
#pragma once

#include <stdexcept>

namespace darezeva::cache {

// An unpacking that failed: an archive that cannot be read, an entry refused because it
// would lead outside the destination folder, a limit reached, or a write that failed. When
// another failure lies behind it (a system refusal, a library error), that failure is
// nested (std::nested_exception; std::rethrow_if_nested reaches it).
class UnpackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace darezeva::cache
