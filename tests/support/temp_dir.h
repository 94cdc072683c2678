// A fresh temporary folder for one test, removed with everything in it when the test
// ends, also after a failed assertion or an exception.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

class ScopedTempDir {
 public:
  // Creates a new, empty folder (mode 0700) under the system's temporary folder.
  // Raises std::runtime_error when it cannot.
  ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  // Removes the folder, first giving back the owner's permissions a test may have taken
  // away from its sub-folders.
  ~ScopedTempDir();

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder, as a text.
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
