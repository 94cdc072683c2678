/*
 * Renders the outcome of a daemon start as text and reaches the handle that the three cases share.
 * A dead daemon prints its captured outputs in full; the other cases print only an identity.
 */
#include "kelv/client/server_launch_result.h"

#include "kelv/client/identity.h"

namespace kelv::client {

namespace {

// Absent text and empty text differ: nullopt gives the `none` line, "" still gives the label.
// "boom" under "Daemon stderr:" becomes "Daemon stderr:\n\nboom\n\n".
std::string block(const std::optional<std::string>& text, const char* label, const char* none) {
  if (!text) return std::string(none) + "\n\n";
  return std::string(label) + "\n\n" + *text + "\n\n";
}

}  // namespace

std::string ServerLaunchOutputs::debugString() const {
  return block(stdout_, "Daemon stdout:", "No daemon stdout") +
         block(stderr_, "Daemon stderr:", "No daemon stderr");
}

std::string ServerLaunchOutputs::toString() const {
  return "ServerLaunchOutputs{" + debugString() + "}";
}

std::string ServerLaunchResult::ServerDied::toString() const {
  return "ProcessDied{server=" + (server ? server->toString() : std::string("null")) +
         ", outputs=" + outputs.toString() + "}";
}

const std::shared_ptr<LaunchedServer>& ServerLaunchResult::server() const {
  // The spelled-out return type keeps this a reference into value_, valid only while this result
  // lives.
  return std::visit(
      [](const auto& c) -> const std::shared_ptr<LaunchedServer>& { return c.server; }, value_);
}

std::string ServerLaunchResult::toString() const {
  if (const auto* died = std::get_if<ServerDied>(&value_)) return died->toString();
  if (const auto* s = std::get_if<Success>(&value_)) {
    return identityForm("kelv.client.ServerLaunchResult.Success", s);
  }
  return identityForm("kelv.client.ServerLaunchResult.AlreadyRunning",
                      &std::get<AlreadyRunning>(value_));
}

}  // namespace kelv::client
