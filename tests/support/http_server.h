// A small HTTP file server on the loopback interface for tests, and a GET for talking to
// it (or to any loopback server) without the code under test.
//
// The server serves the files under one folder: GET and HEAD of a file give 200 with its
// bytes; of a folder whose target ends with "/", an HTML page linking each entry (sub-
// folders with a trailing "/", "../" first); of a folder without the "/", a 301 to the
// target with it. A target holding a ".." segment gets 400, a missing file 404, any other
// method 405. One request per connection ("Connection: close") unless the server keeps
// connections open (setKeepAlive): then a connection serves one request after another
// until the client closes it or asks to. Connections are served on threads of their own,
// so concurrent clients do not wait for each other. Every request is logged before it is
// answered.
//
// For the tests of HTTP clients the server also takes a handler that may answer a request
// itself (any status, headers and body, or a fault: never answering, stalling in the
// middle of the body), serves over TLS with a given certificate, and logs each request's
// header fields too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

class HttpServer {
 public:
  // One request as received: the method and the target exactly as written.
  struct Request {
    std::string method;
    std::string target;
    friend bool operator==(const Request&, const Request&) = default;
  };

  // One request with its header fields, names and values as written, in order.
  struct Exchange {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    // The value of the first field named `name` (letter case ignored), if any.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  };

  // What a handler answers. The server adds "Content-Length" (of the whole body) and,
  // unless it keeps the connection open, "Connection: close". A fault ends the connection.
  struct Reply {
    enum class Fault {
      kNone,
      // Read the request, then send nothing until the server stops.
      kNeverAnswer,
      // Send the head and the first half of the body, then nothing until the server stops.
      kStallMidBody,
      // Send the head and the first half of the body, then close the connection (FIN).
      kCloseMidBody,
      // Send the head and the first half of the body, then reset the connection (RST).
      kResetMidBody,
    };
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Fault fault = Fault::kNone;
  };

  // Answers a request, or leaves it to the file serving with nothing. Runs on the
  // connection's thread; several may run at once.
  using Handler = std::function<std::optional<Reply>(const Exchange&)>;

  // A certificate chain and its private key, both PEM files.
  struct Tls {
    std::filesystem::path certificateFile;
    std::filesystem::path keyFile;
    // Also serve plain HTTP on the same port: a connection whose first byte does not open
    // a TLS handshake is served without TLS (so "http://" and "https://" name one origin's
    // host and port, as behind a server that upgrades its clients).
    bool plainToo = false;
  };

  // Starts serving `root` on 127.0.0.1 at a port the system chooses, over TLS when `tls`
  // is given. Raises std::runtime_error when it cannot listen or load the certificate.
  explicit HttpServer(std::filesystem::path root, std::optional<Tls> tls = std::nullopt);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  // Stops accepting, waits for the connections being served and closes everything.
  ~HttpServer();

  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>/" ("https://" when serving TLS).
  [[nodiscard]] std::string url() const;
  // Replaces the handler (an empty one serves files only). Thread-safe.
  void setHandler(Handler handler);
  // Whether connections accepted from now on stay open after an answer, for the next
  // request of the client (HTTP/1.1 without "Connection: close"); off at the start.
  // An open connection ends when the client closes it or the server stops. Thread-safe.
  void setKeepAlive(bool keepAlive);
  // The requests received so far with their header fields, in order. Thread-safe.
  [[nodiscard]] std::vector<Exchange> exchanges() const;
  // The requests received so far, in the order they arrived. Thread-safe.
  [[nodiscard]] std::vector<Request> requests() const;
  // Empties the request log.
  void clearRequests();
  // The connections accepted so far. Thread-safe.
  [[nodiscard]] int acceptedConnections() const;

 private:
  void acceptLoop();
  void serve(int connection, bool keepAlive);
  struct Channel;
  // Answers the request of `head`; whether the connection stays open for another one.
  bool serveOne(Channel& channel, const std::string& head, bool keepAlive);
  // Whether the handler answered; `open` is cleared when the answer ends the connection.
  bool reply(Channel& channel, const Exchange& exchange, bool& open);
  void waitForStop() const;
  // Waits until the client sends more or goes away (true), or the server stops (false).
  bool waitForRequest(Channel& channel, const std::string& buffered) const;

  std::filesystem::path root_;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex lock_;
  std::vector<Request> requests_;
  std::vector<Exchange> exchanges_;
  Handler handler_;
  void* tlsContext_ = nullptr;
  bool plainToo_ = false;
  bool keepAlive_ = false;
  std::vector<std::thread> connections_;
  int accepted_ = 0;
};

// A response as received: status code, header fields (names lower-cased; a repeated
// name keeps the last value) and body.
struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

// Sends "GET <target> HTTP/1.1" to 127.0.0.1:`port` with "Connection: close" and reads the
// response to its end. Raises std::runtime_error when it cannot connect or the answer is
// no HTTP response.
[[nodiscard]] HttpResponse httpGet(std::uint16_t port, std::string_view target);

}  // namespace test_support
