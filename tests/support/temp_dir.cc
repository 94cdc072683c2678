#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace test_support {
namespace {

namespace fs = std::filesystem;

// Gives the owner full access to `dir` and every folder below it, so that remove_all can
// empty folders a test made read-only. Links are never followed.
void restoreOwnerAccess(const fs::path& dir) {
  std::error_code ignored;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (fs::recursive_directory_iterator it(dir, ignored), end; it != end; it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  std::string pattern = (fs::temp_directory_path() / "kelv-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder: " +
                             std::string(std::strerror(errno)));
  }
  path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code error;
  fs::remove_all(path_, error);
  if (!error) return;
  restoreOwnerAccess(path_);
  fs::remove_all(path_, error);
}

}  // namespace test_support
