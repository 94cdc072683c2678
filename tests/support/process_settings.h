// Settings of the whole test process that a test changes for its own duration: the
// working folder, environment variables, the file-creation mask and the C library's locale. Each is
// given back when the guard goes, also after a failed assertion. Not for tests that run threads
// meanwhile.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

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

// Makes a single-byte ISO-8859-1 locale the C library's locale (LC_ALL) until the end of
// the scope, so that the character classes of <cctype> call bytes past ASCII letters
// (std::isalnum(0xE9) is true): code that must classify by ASCII alone shows whether it
// does. The locale is compiled with localedef into a folder of the guard's own (about a
// second); where that program or its sources are missing, nothing changes and active()
// is false.
class ScopedLatin1Locale {
 public:
  ScopedLatin1Locale();
  ~ScopedLatin1Locale();
  ScopedLatin1Locale(const ScopedLatin1Locale&) = delete;
  ScopedLatin1Locale& operator=(const ScopedLatin1Locale&) = delete;

  [[nodiscard]] bool active() const noexcept { return active_; }

 private:
  ScopedTempDir folder_;
  std::optional<ScopedEnvironmentVariable> localePath_;
  std::string previous_;
  bool active_ = false;
};

}  // namespace test_support
