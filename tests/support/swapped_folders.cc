/*
 * Sets up a folder that a removal must not touch, puts a link to it inside the tree, and checks
 * that its two files survived.
 */
#include "tests/support/swapped_folders.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace test_support {

void writeOutside(const fs::path& base) {
  for (const char* file : {"outside/keep", "outside/b/keep"}) {
    fs::create_directories((base / file).parent_path());
    writeFile(base / file, "outside");
  }
}

void expectOutsideIntact(const fs::path& base) {
  EXPECT_EQ(readFile(base / "outside/keep"), "outside");
  EXPECT_EQ(readFile(base / "outside/b/keep"), "outside");
}

void swapForLinkToOutside(const fs::path& base, const fs::path& entry) {
  // Moved away first, since a link cannot be created under a name still in use.
  fs::rename(base / entry, base / "moved");
  fs::create_directory_symlink(base / "outside", base / entry);
}

}  // namespace test_support
