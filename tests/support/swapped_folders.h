// A folder outside a tree, for tests of removals that must stay inside the tree when one of
// its folders is swapped for a link while they run.
#pragma once

#include <filesystem>

namespace test_support {

// Writes <base>/outside/keep and <base>/outside/b/keep: the shape of a tree's folder that holds
// a file "keep" and a folder "b" with a file "keep", so that a path of the tree resolved
// through a link to <base>/outside names one of its files.
void writeOutside(const std::filesystem::path& base);

// Expects both files of <base>/outside to hold what writeOutside wrote.
void expectOutsideIntact(const std::filesystem::path& base);

// Moves <base>/<entry> to <base>/moved and puts a link to <base>/outside in its place.
void swapForLinkToOutside(const std::filesystem::path& base, const std::filesystem::path& entry);

}  // namespace test_support
