// The resolver's locations for a Linux user whose home is a fresh folder with nothing in
// it and an empty environment; folders the locations create are made for real.
#pragma once

#include <filesystem>
#include <string>

#include "darezeva/paths/darezeva_paths.h"
#include "platform/environment.h"
#include "platform/system_properties.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache::fixtures {

class LinuxHome {
 public:
  LinuxHome() : paths_(host()) {}
  LinuxHome(const LinuxHome&) = delete;
  LinuxHome& operator=(const LinuxHome&) = delete;

  const paths::DarezevaPaths& paths() const { return paths_; }
  const std::filesystem::path& path() const { return home_.path(); }

 private:
  paths::PathsHost host() {
    paths::PathsHost h;
    h.dirs = [this] {
      return paths::shaded::dirs::DirsHost{paths::shaded::dirs::OperatingSystem("Linux"),
                                           home_.path().string(), &env_};
    };
    h.props = &props_;
    h.workingDir = [] { return std::string("/work"); };
    h.useJni = [] { return false; };
    h.createDirectories = [](const std::string& folder) {
      std::filesystem::create_directories(folder);
    };
    return h;
  }

  test_support::ScopedTempDir home_;
  platform::MapEnvironment env_;
  platform::SystemProperties props_;
  paths::DarezevaPaths paths_;
};

}  // namespace darezeva::cache::fixtures
