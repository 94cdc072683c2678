// The first message a client sends on a daemon connection: whether the launcher has a
// console, its version, the Java home, the arguments, the environment and the user-set
// system properties. No header, length or terminator: the daemon reads it field by
// field.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelv/client/client_wire.h"
#include "platform/byte_stream.h"

namespace kelv::client {

class ClientInitData {
 public:
  ClientInitData(bool interactive, std::string clientKelvVersion,
                 std::optional<std::string> clientJavaVersion, std::vector<std::string> args,
                 StringMap env, StringMap userSpecifiedProperties)
      : interactive_(interactive),
        clientKelvVersion_(std::move(clientKelvVersion)),
        clientJavaVersion_(std::move(clientJavaVersion)),
        args_(std::move(args)),
        env_(std::move(env)),
        userSpecifiedProperties_(std::move(userSpecifiedProperties)) {}

  bool interactive() const { return interactive_; }
  const std::string& clientKelvVersion() const { return clientKelvVersion_; }
  const std::optional<std::string>& clientJavaVersion() const { return clientJavaVersion_; }
  const std::vector<std::string>& args() const { return args_; }
  const StringMap& env() const { return env_; }
  const StringMap& userSpecifiedProperties() const { return userSpecifiedProperties_; }

  // Writes the six fields in order, then flushes `out`. Raises the stream's IoError.
  void write(platform::OutputStream& out) const;

  // The form used in log lines. Environment and property values may hold secrets, so
  // they print as "****"; their names print as they are.
  std::string toString() const;

 private:
  bool interactive_;
  std::string clientKelvVersion_;
  std::optional<std::string> clientJavaVersion_;
  std::vector<std::string> args_;
  StringMap env_;
  StringMap userSpecifiedProperties_;
};

}  // namespace kelv::client
