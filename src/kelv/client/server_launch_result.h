// The outcome of making sure a daemon serves a folder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kelv/client/launched_server.h"

namespace kelv::client {

// What a daemon that died at start-up left in its "stdout" and "stderr" files.
class ServerLaunchOutputs {
 public:
  ServerLaunchOutputs(std::optional<std::string> stdoutText, std::optional<std::string> stderrText)
      : stdout_(std::move(stdoutText)), stderr_(std::move(stderrText)) {}
  const std::optional<std::string>& stdoutText() const { return stdout_; }
  const std::optional<std::string>& stderrText() const { return stderr_; }
  // "Daemon stdout:\n\n" + text + "\n\n" (or "No daemon stdout\n\n"), then the same for
  // standard error.
  std::string debugString() const;
  // "ServerLaunchOutputs{" + debugString() + "}".
  std::string toString() const;

 private:
  std::optional<std::string> stdout_;
  std::optional<std::string> stderr_;
};

class ServerLaunchResult {
 public:
  // This client started the daemon and it took the daemon lock.
  struct Success {
    std::shared_ptr<LaunchedServer> server;
  };
  // Another daemon held the daemon lock; its recorded process was found.
  struct AlreadyRunning {
    std::shared_ptr<LaunchedServer> server;
  };
  // The daemon this client started ended before it took the daemon lock.
  struct ServerDied {
    std::shared_ptr<LaunchedServer> server;
    ServerLaunchOutputs outputs;
    // "ProcessDied{server=" + handle + ", outputs=" + outputs + "}".
    std::string toString() const;
  };

  using Value = std::variant<Success, AlreadyRunning, ServerDied>;
  ServerLaunchResult(Value value) : value_(std::move(value)) {}  // NOLINT: implicit by design

  const Value& value() const { return value_; }
  // The daemon's handle, whichever case.
  const std::shared_ptr<LaunchedServer>& server() const;
  // The case's printed form (the identity form for Success and AlreadyRunning).
  std::string toString() const;

 private:
  Value value_;
};

}  // namespace kelv::client
