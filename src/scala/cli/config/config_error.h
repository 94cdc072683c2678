// The failures of the configuration database and its keys, which are handed back as
// values: a message and, when there is one, the error behind it.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace scala::cli::config {

class ConfigError : public std::runtime_error {
 public:
  explicit ConfigError(const std::string& message,
                       std::shared_ptr<const std::exception> cause = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)) {}

  // The error behind this one, or null.
  const std::shared_ptr<const std::exception>& cause() const noexcept { return cause_; }

 private:
  std::shared_ptr<const std::exception> cause_;
};

}  // namespace scala::cli::config
