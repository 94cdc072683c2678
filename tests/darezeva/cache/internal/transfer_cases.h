// One change of each transfer setting, for the record tests of the file cache and the
// downloader, which both hold the settings among their fields.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "darezeva/cache/internal/transfer_settings.h"
#include "platform/thread_pool.h"

namespace darezeva::cache::internal::testing {

struct TransferCase {
  std::string name;
  std::function<void(TransferSettings&)> change;
  // Whether the change shows in the record's printed form, and in its hash.
  bool printed;
  bool hashed;
};

// Every setting changed away from the values the record tests start from (a logger, a
// pool and a time to live given; redirection limit 20; the other defaults).
inline std::vector<TransferCase> transferCases() {
  return {
      {"location", [](auto& t) { t.location = "/elsewhere"; }, true, true},
      {"logger", [](auto& t) { t.logger = CacheLogger::nop(); }, false, true},
      {"pool", [](auto& t) { t.pool = platform::fixedThreadPool(1); }, false, true},
      {"ttl", [](auto& t) { t.ttl = std::nullopt; }, true, true},
      {"local", [](auto& t) { t.localArtifactsShouldBeCached = true; }, true, true},
      {"http to https", [](auto& t) { t.followHttpToHttpsRedirections = false; }, true, true},
      {"https to http", [](auto& t) { t.followHttpsToHttpRedirections = true; }, true, true},
      {"redirections", [](auto& t) { t.maxRedirections = std::nullopt; }, true, true},
      {"tls retry", [](auto& t) { t.sslRetry = 99; }, true, true},
      {"authorities", [](auto& t) { t.sslSocketFactoryOpt = "ca.pem"; }, true, true},
      {"verifier", [](auto& t) { t.hostnameVerifierOpt = "v"; }, true, true},
      {"buffer", [](auto& t) { t.bufferSize = 1; }, true, true},
      {"class loaders", [](auto& t) { t.classLoaders = {"l"}; }, true, true},
      // Outside the printed fields: compared only.
      {"url check", [](auto& t) { t.urlCheck = std::make_shared<const UrlCheck>(); }, false, false},
      {"body bound", [](auto& t) { t.maxBodyBytes = 7; }, false, false},
  };
}

}  // namespace darezeva::cache::internal::testing
