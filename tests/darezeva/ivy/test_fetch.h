// Fetch functions for the Ivy repository tests: over a map of texts, over "file:" URLs
// of an on-disk tree, and over the loopback HTTP file server. Each records the URLs it
// fetches when its task runs; none normalises or checks a URL, so whatever the repository
// asks for is what they read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "darezeva/core/repository.h"

namespace darezeva::ivy::testing {

// The error side of a two-sided result, or "(no error)" for a value, so that a check of
// an expected error fails cleanly when a value comes instead.
template <class Result>
[[nodiscard]] std::string errorOf(const Result& result) {
  return result ? std::string("(no error)") : std::string(result.error());
}

// The URLs fetched, in the order the fetches ran. Thread-safe.
class FetchLog {
 public:
  void add(std::string url);
  [[nodiscard]] std::vector<std::string> urls() const;
  void clear();

 private:
  mutable std::mutex lock_;
  std::vector<std::string> urls_;
};

// The text mapped to the artifact's URL, else "not found: <url>".
[[nodiscard]] core::Repository::Fetch mapFetch(std::map<std::string, std::string> texts,
                                               std::shared_ptr<FetchLog> log);

// "file://<path>": the file's content; "file://<folder>/.links": the folder's entries, one
// per line, sub-folders with a trailing "/". Anything else missing: "not found: <url>".
[[nodiscard]] core::Repository::Fetch fileFetch(std::shared_ptr<FetchLog> log);

// "http://127.0.0.1:<port>/<path>": the body of a 200 answer; ".../.links": the links of
// the folder's page, without "./" and "../", one per line. Any other status: "not found:
// <url>".
[[nodiscard]] core::Repository::Fetch httpFetch(std::shared_ptr<FetchLog> log);

}  // namespace darezeva::ivy::testing
