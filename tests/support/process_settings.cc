#include "tests/support/process_settings.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test_support {
namespace {

void setVariable(const std::string& name, const std::optional<std::string>& value) {
  const int rc = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  if (rc != 0) {
    throw std::runtime_error("cannot set " + name + ": " + std::string(std::strerror(errno)));
  }
}

}  // namespace

ScopedWorkingFolder::ScopedWorkingFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name,
                                                     const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* now = ::getenv(name_.c_str())) previous_ = now;
  setVariable(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  // The name was valid when set, so only memory can run out here; a destructor must
  // not raise for that.
  if (previous_) {
    (void)::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    (void)::unsetenv(name_.c_str());
  }
}

ScopedUmask::ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() { ::umask(previous_); }

}  // namespace test_support
