// Settings of the whole test process that a test changes for its own duration: the
// working folder, environment variables and the file-creation mask. Each is given back when the
// guard goes, also after a failed assertion. Not for tests that run threads meanwhile.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// Makes `folder` the working folder until the end of the scope.
class ScopedWorkingFolder {
 public:
  // Raises std::filesystem::filesystem_error when `folder` cannot be entered.
  explicit ScopedWorkingFolder(const std::filesystem::path& folder);
  ~ScopedWorkingFolder();
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// Sets the variable `name` to `value` (removes it when `value` is absent) until the end
// of the scope, then gives it back its earlier value or absence.
class ScopedEnvironmentVariable {
 public:
  // Raises std::runtime_error when the variable cannot be set.
  ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Makes `mask` the file-creation mask until the end of the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace test_support
