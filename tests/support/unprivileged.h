// Running part of a test as an ordinary user, for behaviour that only the permission bits
// root ignores show (read-only folders, unlistable ones): a child process of the test
// (child_tests.h) that gives up root before it starts.
#pragma once

#include <filesystem>
#include <vector>

namespace test_support {

// When this process runs as root: gives `folders`, with everything below them (links not
// followed), to the user "nobody" and its group, then becomes that user for the rest of
// the process, staying dumpable so that the leak checker can still inspect it. Does
// nothing for an ordinary user. Raises std::runtime_error when it cannot.
void dropRootKeeping(const std::vector<std::filesystem::path>& folders);

}  // namespace test_support
