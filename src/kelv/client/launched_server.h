// Handles of a daemon process, as the client keeps them.
#pragma once

#include <memory>
#include <string>

#include "platform/process.h"

namespace kelv::client {

class LaunchedServer {
 public:
  virtual ~LaunchedServer() = default;
  virtual bool isAlive() = 0;
  virtual std::string toString() const = 0;

  class OsProcess;
  class Placeholder;
};

// An operating-system process: one the start hook started, or one recorded in the
// daemon folder. Prints as "LaunchedServer.OsProcess{process=" + pid + "}".
class LaunchedServer::OsProcess final : public LaunchedServer {
 public:
  explicit OsProcess(std::shared_ptr<platform::Process> process) : process_(std::move(process)) {}
  bool isAlive() override { return process_ && process_->isAlive(); }
  std::string toString() const override;
  const std::shared_ptr<platform::Process>& process() const { return process_; }

 private:
  std::shared_ptr<platform::Process> process_;
};

// Stands for a daemon recorded with a negative process id: no process to ask about.
// Prints in the identity form.
class LaunchedServer::Placeholder final : public LaunchedServer {
 public:
  // Never asked by the client; answers true, as nothing says the daemon is gone.
  bool isAlive() override { return true; }
  std::string toString() const override;
};

}  // namespace kelv::client
