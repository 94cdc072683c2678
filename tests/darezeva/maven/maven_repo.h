// The files of Debian's repository of real POM and metadata files (/usr/share/maven-repo,
// from the libmaven3-core-java package), for the tests that read a real corpus.
#pragma once

#include <algorithm>
#include <filesystem>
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

}  // namespace darezeva::maven::testing
