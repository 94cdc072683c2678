// The files of Debian's repository of real POM and metadata files (/usr/share/maven-repo,
// from the libmaven3-core-java package), for the tests that read a real corpus.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace darezeva::maven::testing {

inline const std::filesystem::path kMavenRepository = "/usr/share/maven-repo";

// The regular files under the repository whose names pass `wanted`, in path order; none
// when the repository is absent.
template <class Wanted>
std::vector<std::filesystem::path> mavenRepositoryFiles(Wanted&& wanted) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator
           it(kMavenRepository, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    if (wanted(it->path().filename().string()) && it->is_regular_file(ec)) {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Hands `read` damaged copies of `text`, drawn from `random`: 8 truncations, 8 copies with
// 1 to 8 bytes overwritten, then one copy per text of `markup` inserted at a random place
// (an empty text stands for one NUL byte).
template <class Read>
void forEachDamagedCopy(const std::string& text, std::mt19937& random,
                        std::initializer_list<const char*> markup, Read&& read) {
  if (text.empty()) return;
  std::uniform_int_distribution<std::size_t> position(0, text.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 8; ++i) read(text.substr(0, position(random)));
  for (int i = 0; i < 8; ++i) {
    std::string corrupted = text;
    for (int j = 0; j <= i; ++j) corrupted[position(random)] = static_cast<char>(byte(random));
    read(corrupted);
  }
  for (const char* bad : markup) {
    std::string corrupted = text;
    corrupted.insert(position(random), bad, std::max<std::size_t>(1, std::strlen(bad)));
    read(corrupted);
  }
}

}  // namespace darezeva::maven::testing
