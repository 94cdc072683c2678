// Shared pieces of the connection tests: a loopback server with a handler, reading a
// whole answer, and system properties set for one test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/cache/http_connection.h"
#include "platform/system_properties.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache::testing {

// Sets the system property `key` until the end of the scope, then restores it.
class ScopedProperty {
 public:
  ScopedProperty(std::string key, std::optional<std::string> value) : key_(std::move(key)) {
    auto& properties = platform::SystemProperties::global();
    old_ = properties.get(key_);
    if (value) {
      properties.set(key_, *value);
    } else {
      properties.remove(key_);
    }
  }
  ScopedProperty(const ScopedProperty&) = delete;
  ScopedProperty& operator=(const ScopedProperty&) = delete;
  ~ScopedProperty() {
    auto& properties = platform::SystemProperties::global();
    if (old_) {
      properties.set(key_, *old_);
    } else {
      properties.remove(key_);
    }
  }

 private:
  std::string key_;
  std::optional<std::string> old_;
};

// The rest of the body of `connection`.
inline std::string readAll(HttpConnection& connection) {
  std::string out;
  char buffer[4096];
  while (const std::size_t n = connection.read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

// The header names of a request, in order.
inline std::vector<std::string> headerNames(const test_support::HttpServer::Exchange& exchange) {
  std::vector<std::string> names;
  for (const auto& header : exchange.headers) names.push_back(header.first);
  return names;
}

}  // namespace darezeva::cache::testing
