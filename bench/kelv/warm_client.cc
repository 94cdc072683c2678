// The baseline of the warm launch: a bare daemon client that connects to the daemon
// already serving a daemon folder, sends the first message with the given arguments,
// relays the output and exits with the daemon's exit code. It does nothing else the
// launcher does (no option sniffing, configuration, value cache or terminal set-up).
//
// Usage: kelv_warm_client <daemon folder> [argument ...]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "kelv/client/client_errors.h"
#include "kelv/client/kelv_server_launcher.h"
#include "platform/byte_stream.h"
#include "platform/environment.h"

namespace {

class WarmClient final : public kelv::client::KelvServerLauncher {
 public:
  using KelvServerLauncher::KelvServerLauncher;
  std::shared_ptr<kelv::client::LaunchedServer> initServer(
      const std::string& daemonFolder, const kelv::client::lock::Locks&) override {
    throw kelv::client::ClientError("no daemon serves " + daemonFolder);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: kelv_warm_client <daemon folder> [argument ...]\n", stderr);
    return 2;
  }
  int code = 1;
  try {
    kelv::client::ServerLauncher::Streams streams{
        STDIN_FILENO, std::make_shared<platform::FdOutputStream>(STDOUT_FILENO),
        std::make_shared<platform::FdOutputStream>(STDERR_FILENO)};
    WarmClient client(std::move(streams), platform::Environment::process().all(),
                      std::vector<std::string>(argv + 2, argv + argc), std::nullopt, -1,
                      kelv::client::KelvServerLauncher::ClientValues::ofProcess());
    code = client.run(argv[1], std::nullopt, [](const std::string&) {});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", kelv::client::describe(e).c_str());
  }
  std::fflush(nullptr);
  std::_Exit(code);
}
