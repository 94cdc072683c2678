// One request of the cache to a remote file and its answer, read as it arrives.
//
// The HTTP client never follows a redirection, verifies TLS peers and host names always,
// bounds the connect phase and stalled transfers, and takes its proxy only from the proxy
// system properties (never from the environment). The sockets of finished connections stay
// open in the process's idle transfer handles, so consecutive requests to one server reuse
// them, whichever thread makes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace darezeva::cache {

// What one request sends. Headers are sent in order; a later header replaces an earlier
// one of the same name (letter case ignored).
struct HttpRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers = {};
  // A PEM file of certificate authorities trusted on top of the system's.
  std::optional<std::string> extraCaFile = std::nullopt;
};

// An opened connection whose answer head has arrived. Not thread-safe: used, read and
// closed on the thread that opened it.
class HttpConnection {
 public:
  // Sends `request` and waits for the head of the answer. Raises platform::IoError when
  // the connection fails (refused, time-out, TLS failure, I/O error); the message names
  // the URL with its password masked.
  [[nodiscard]] static std::unique_ptr<HttpConnection> open(const HttpRequest& request);

  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  ~HttpConnection();

  // Whether the URL is an "http" or "https" one.
  [[nodiscard]] bool isHttp() const noexcept { return isHttp_; }
  [[nodiscard]] const std::string& url() const noexcept { return url_; }
  // The answer's status; 0 for a connection that is not HTTP(S).
  [[nodiscard]] int status() const noexcept { return status_; }
  // The last value of header `name` (letter case ignored), if the answer has it.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  // Up to `size` bytes of the body, 0 at its end. Raises platform::IoError when the
  // transfer fails or stalls.
  [[nodiscard]] std::size_t read(char* buffer, std::size_t size);
  // Releases the connection (its socket stays open for a later request when reusable).
  void close() noexcept;

  // Receives every line of the client's verbose log (never an Authorization or
  // Proxy-Authorization value), or nothing when empty. Process-wide; thread-safe.
  static void setVerboseLog(std::function<void(std::string_view)> sink);

  struct State;

 private:
  explicit HttpConnection(std::unique_ptr<State> state);
  void pump(bool untilHead);

  std::unique_ptr<State> state_;
  bool isHttp_ = false;
  std::string url_;
  int status_ = 0;
};

// System properties of the client's limits: the connect time-out in milliseconds (30000),
// and the seconds below 1 byte/s after which a transfer counts as stalled (60).
inline constexpr std::string_view kConnectTimeoutProperty = "darezeva.http.connect-timeout-ms";
inline constexpr std::string_view kStallTimeoutProperty = "darezeva.http.stall-timeout-seconds";

}  // namespace darezeva::cache
