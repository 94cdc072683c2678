// A small file system of its own for tests of full disks: a tmpfs of a given size
// mounted on a fresh temporary folder (mode 0700), unmounted and removed when the test
// ends. Mounting needs the right to mount (root, or a user namespace that grants it);
// where it is missing the disk is unavailable and says why, so the test can skip with
// that message instead of passing silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace test_support {

class SmallDisk {
 public:
  // Mounts a tmpfs of `bytes` (rounded up to whole pages by the system).
  explicit SmallDisk(std::uint64_t bytes);
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk();

  // Why there is no disk ("cannot mount a tmpfs: Operation not permitted"); nothing when
  // it is mounted.
  [[nodiscard]] const std::optional<std::string>& unavailable() const { return unavailable_; }
  // The mount point.
  [[nodiscard]] const std::filesystem::path& path() const { return mount_.path(); }
  // The bytes still free for files.
  [[nodiscard]] std::uint64_t freeBytes() const;
  // Fills the disk with a ballast file until at most `bytes` stay free.
  void fillLeaving(std::uint64_t bytes);
  // Removes the ballast again.
  void freeBallast();

 private:
  [[nodiscard]] std::filesystem::path ballast() const { return path() / ".ballast"; }
  ScopedTempDir mount_;
  std::optional<std::string> unavailable_;
};

}  // namespace test_support
