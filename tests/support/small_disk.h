// A small disk for the tests of what a full disk does: a tmpfs of a given size mounted at a
// folder (which needs the right to mount, as root has), or, where mounting is refused, a
// cap on the size of every file this process writes (RLIMIT_FSIZE with SIGXFSZ ignored:
// a write past it fails with EFBIG instead of ENOSPC). Either way a write past the space
// fails the way a full disk fails it, and resize() frees space again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace test_support {

class SmallDisk {
 public:
  enum class Kind { kTmpfs, kFileSizeLimit, kNone };
  enum class Prefer { kTmpfs, kFileSizeLimit };

  // Creates `folder` (with its parents) and mounts a tmpfs of `bytes` on it; with
  // Prefer::kFileSizeLimit, or where the mount is refused, caps the size of the files this
  // process writes at `bytes` instead (write the files the test needs before). kind() says
  // which, and kNone (with unavailable() telling why) when neither could be had.
  SmallDisk(const std::filesystem::path& folder, std::int64_t bytes,
            Prefer prefer = Prefer::kTmpfs);
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // Unmounts the tmpfs wherever it was moved to (lazily: nothing keeps it busy), or gives
  // back the process's file-size limit and SIGXFSZ handling.
  ~SmallDisk();

  Kind kind() const { return kind_; }
  const std::string& unavailable() const { return unavailable_; }
  const std::filesystem::path& folder() const { return folder_; }
  // Gives the disk `bytes` in all ("freeing space", or taking it). Raises
  // std::runtime_error when it cannot.
  void resize(std::int64_t bytes);
  // On a tmpfs: the bytes still free for files; fills it with a ballast file until at most
  // `bytes` stay free; removes the ballast again.
  std::uint64_t freeBytes() const;
  void fillLeaving(std::uint64_t bytes);
  void freeBallast();

 private:
  // Where the tmpfs is mounted now: renaming a folder above it moves it.
  std::string mountPoint() const;
  std::filesystem::path ballast() const { return folder_ / ".ballast"; }

  std::filesystem::path folder_;
  Kind kind_ = Kind::kNone;
  std::string unavailable_;
  std::string source_;  // the tmpfs's unique source name, to find it in the mount table
  std::uint64_t previousSoftLimit_ = 0;
  bool hadSignal_ = false;
  void (*previousHandler_)(int) = nullptr;
};

}  // namespace test_support

// Skips the running test, saying why, when `disk` could not be had.
#define SKIP_WITHOUT_SMALL_DISK(disk)                                       \
  do {                                                                      \
    if ((disk).kind() == ::test_support::SmallDisk::Kind::kNone) {          \
      GTEST_SKIP() << "no small disk can be had: " << (disk).unavailable(); \
    }                                                                       \
  } while (false)
