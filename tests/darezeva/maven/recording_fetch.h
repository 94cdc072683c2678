// A fetch function for the tests of the Maven repository: it serves texts by URL (from a
// map, or from the files under a folder for "file:" URLs), answers "not found: <url>"
// otherwise, and records every URL asked for, in order, when the fetch runs.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/repository.h"
#include "darezeva/util/task.h"
#include "platform/thread_pool.h"

namespace darezeva::maven::testing {

class RecordingFetch {
 public:
  RecordingFetch() : state_(std::make_shared<State>()) {}
  explicit RecordingFetch(std::map<std::string, std::string> files) : RecordingFetch() {
    state_->files = std::move(files);
  }

  // Serves the files of the local file system for "file:" URLs (and nothing else).
  RecordingFetch& withFileSystem() {
    state_->fileSystem = true;
    return *this;
  }
  RecordingFetch& add(std::string url, std::string content) {
    state_->files.insert_or_assign(std::move(url), std::move(content));
    return *this;
  }

  // The function handed to the repository.
  [[nodiscard]] core::Repository::Fetch fetch() const {
    return [state = state_](const util::Artifact& artifact) {
      using Result = util::EitherT<std::string, std::string>::Result;
      return util::EitherT<std::string, std::string>(
          util::Task<Result>::delay([state, url = artifact.url()]() -> Result {
            {
              const std::lock_guard<std::mutex> hold(state->lock);
              state->requests.push_back(url);
            }
            const auto found = state->files.find(url);
            if (found != state->files.end()) return Result(found->second);
            if (state->fileSystem && url.starts_with("file://")) {
              const std::filesystem::path path(url.substr(7));
              std::error_code ec;
              if (std::filesystem::is_regular_file(path, ec)) {
                std::ifstream in(path, std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                return Result(text.str());
              }
            }
            return std::unexpected("not found: " + url);
          }));
    };
  }

  [[nodiscard]] std::vector<std::string> requests() const {
    const std::lock_guard<std::mutex> hold(state_->lock);
    return state_->requests;
  }
  void clear() const {
    const std::lock_guard<std::mutex> hold(state_->lock);
    state_->requests.clear();
  }

 private:
  struct State {
    std::mutex lock;
    std::map<std::string, std::string> files;
    bool fileSystem = false;
    std::vector<std::string> requests;
  };
  std::shared_ptr<State> state_;
};

// Runs lookups for the tests on a small pool of their own.
class LookupRunner {
 public:
  template <class E, class A>
  typename util::EitherT<E, A>::Result run(const util::EitherT<E, A>& lookup) {
    return lookup.run().unsafeRun(pool_);
  }

 private:
  platform::ThreadPool pool_{2, platform::ThreadFactory("maven-test"), std::chrono::minutes(1)};
};

// A minimal POM of org:name:version with the given extra elements.
inline std::string pomOf(std::string_view organization, std::string_view name,
                         std::string_view version, std::string_view extra = "") {
  return "<project><groupId>" + std::string(organization) + "</groupId><artifactId>" +
         std::string(name) + "</artifactId><version>" + std::string(version) + "</version>" +
         std::string(extra) + "</project>";
}

}  // namespace darezeva::maven::testing
