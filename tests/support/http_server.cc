/*
 * Runs a loopback HTTP server on threads and provides a small blocking client. An acceptor thread
 * gives each accepted socket a thread of its own, where serve reads request heads in a loop and
 * serveOne logs a request, offers it to the handler through reply, and otherwise answers from the
 * folder. The logs, the handler, the keep-alive flag and the thread list are shared under lock_. A
 * pipe carries the stop: the destructor writes one byte that is never read, so the pipe stays
 * readable and wakes every thread that polls it, however late.
 */
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace test_support {
namespace {

// Checked between reads of up to 4096 bytes, so a head can end up somewhat longer than this.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of SIGPIPE.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client went away; nothing to tell it any more
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// One accepted connection, plain or TLS.
struct HttpServer::Channel {
  int fd = -1;
  SSL* tls = nullptr;

  // Ends the TLS session but leaves the descriptor open: the connection's thread closes it after
  // serve has returned, so the shutdown message still has a socket to go to.
  ~Channel() {
    if (tls != nullptr) {
      SSL_shutdown(tls);
      SSL_free(tls);
    }
  }

  void send(std::string_view data) {
    if (tls == nullptr) return sendAll(fd, data);
    while (!data.empty()) {
      const int n = SSL_write(tls, data.data(), static_cast<int>(data.size()));
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Returns a positive count, or zero or less at the end or on an error, for both kinds of
  // connection, so readHead needs no case for TLS.
  ssize_t receive(char* buffer, std::size_t size) {
    if (tls != nullptr) return SSL_read(tls, buffer, static_cast<int>(size));
    while (true) {
      const ssize_t n = ::recv(fd, buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
};

namespace {

// The request head (up to the blank line), or what arrived before the client stopped.
// Bytes received past the head stay in `buffered`, the start of the next request.
template <typename Channel>
std::string readHead(Channel& channel, std::string& buffered) {
  // The channel's type is a template parameter because HttpServer::Channel is private and a free
  // function cannot name it. Starting from `buffered` means that a request which already arrived
  // whole is returned without another receive.
  std::string head = std::move(buffered);
  buffered.clear();
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
    const ssize_t n = channel.receive(buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  if (const std::size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
    // The tail must be copied before the head is cut. If "GET /b" follows the blank line of the
    // first request, it is kept here and begins the next head.
    buffered = head.substr(end + 4);
    head.resize(end + 4);
  }
  return head;
}

std::vector<std::pair<std::string, std::string>> headerFields(const std::string& head) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::istringstream lines(head.substr(0, head.find("\r\n\r\n")));
  std::string line;
  // Skips the request line.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    // getline splits at the line feed and leaves the carriage return on the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Spaces after the colon are dropped: in "Host: a" the colon is at 4 and the value starts at
    // 6. A field with nothing after the colon gets an empty value.
    const std::size_t value = line.find_first_not_of(' ', colon + 1);
    fields.emplace_back(line.substr(0, colon),
                        value == std::string::npos ? "" : line.substr(value));
  }
  return fields;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass: "%2e" becomes 2 * 16 + 14 = 46, a dot, and "%252e" becomes "%2e". A percent
// sign without two hexadecimal digits after it stays as it is.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Compares whole segments, so "/a/../b" matches and "/a..b" does not. The last segment ends at the
// path's size, which moves `start` past it and ends the loop.
bool hasDotDotSegment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Content-Length gives the size of `body` even when `withBody` is false. That suits HEAD, and it
// lets reply send a head that announces more than the part of the body it then sends.
std::string response(int status, std::string_view reason,
                     const std::vector<std::pair<std::string, std::string>>& headers,
                     std::string_view body, bool withBody, bool close = true) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += close ? "Connection: close\r\n\r\n" : "\r\n";
  if (withBody) out += body;
  return out;
}

std::string folderPage(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
  }
  // Directory iteration has no specified order; sorting makes the page repeatable. The "/" of a
  // folder is already part of its name here and takes part in the comparison.
  std::sort(names.begin(), names.end());
  std::string page = "<html><body>\n<a href=\"../\">../</a>\n";
  for (const std::string& name : names) {
    page += "<a href=\"" + name + "\">" + name + "</a>\n";
  }
  return page + "</body></html>\n";
}

}  // namespace

std::optional<std::string> HttpServer::Exchange::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (lowered(field) == lowered(name)) return value;
  }
  return std::nullopt;
}

HttpServer::HttpServer(std::filesystem::path root, std::optional<Tls> tls)
    : root_(std::move(root)) {
  if (tls) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, tls->certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, tls->keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      // Also reached with a null context, which SSL_CTX_free ignores.
      SSL_CTX_free(context);
      throw std::runtime_error("cannot load the test server's certificate " +
                               tls->certificateFile.string());
    }
    tlsContext_ = context;
    plainToo_ = tls->plainToo;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) fail("socket");
  // The port stays 0, which lets the system choose a free one; getsockname then reads back the
  // choice for port_.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // close may change errno, which fail prints, so the original cause is kept across it.
    const int error = errno;
    ::close(listener_);
    errno = error;
    fail("listening on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    ::close(listener_);
    fail("pipe");
  }
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  // Started last, because the thread uses the listener and the pipe at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpServer::~HttpServer() {
  const char stop = 's';
  (void)!::write(wakeWrite_, &stop, 1);
  // The acceptor is joined first, so no thread can be added to connections_ once the list is
  // taken.
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> guard(lock_);
    connections.swap(connections_);
  }
  // Joined without holding lock_, since a connection still being served needs it to log its
  // request. The descriptors and the TLS context are released after this because those threads use
  // them.
  for (std::thread& connection : connections) connection.join();
  ::close(listener_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
  SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext_));
}

std::string HttpServer::url() const {
  return (tlsContext_ != nullptr ? "https" : "http") + std::string("://127.0.0.1:") +
         std::to_string(port_) + "/";
}

void HttpServer::setHandler(Handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  handler_ = std::move(handler);
}

void HttpServer::setKeepAlive(bool keepAlive) {
  std::lock_guard<std::mutex> guard(lock_);
  keepAlive_ = keepAlive;
}

std::vector<HttpServer::Exchange> HttpServer::exchanges() const {
  std::lock_guard<std::mutex> guard(lock_);
  return exchanges_;
}

void HttpServer::waitForStop() const {
  // Polls without reading, so the stop byte remains for the other threads.
  pollfd stop = {wakeRead_, POLLIN, 0};
  while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
  }
}

bool HttpServer::waitForRequest(Channel& channel, const std::string& buffered) const {
  // Bytes already read from the socket, in `buffered` or inside the TLS session, would not wake
  // poll, so they are checked first.
  if (!buffered.empty() || (channel.tls != nullptr && SSL_pending(channel.tls) > 0)) return true;
  pollfd fds[2] = {{channel.fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return false;
  }
  // A stop wins over a request that arrives at the same time. A client's close also counts as true
  // here; readHead then returns an empty head and serve ends the connection.
  return fds[1].revents == 0;
}

bool HttpServer::reply(Channel& channel, const Exchange& exchange, bool& open) {
  Handler handler;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The handler is copied and run outside the lock, so a slow one does not hold up other
    // connections and may itself call the server's locking methods.
    handler = handler_;
  }
  if (!handler) return false;
  const std::optional<Reply> answer = handler(exchange);
  if (!answer) return false;
  // Cleared before the head is built, so that a faulty answer carries "Connection: close".
  if (answer->fault != Reply::Fault::kNone) open = false;
  if (answer->fault == Reply::Fault::kNeverAnswer) {
    waitForStop();
    return true;
  }
  const bool withBody = exchange.method != "HEAD";
  // The head alone, with the length of the full body. For the mid-body faults, a body of 10 bytes
  // is announced as 10 and 5 are sent.
  const std::string whole =
      response(answer->status, "Reply", answer->headers, answer->body, false, !open);
  if (answer->fault == Reply::Fault::kStallMidBody) {
    channel.send(whole + answer->body.substr(0, answer->body.size() / 2));
    waitForStop();
    return true;
  }
  if (answer->fault == Reply::Fault::kCloseMidBody ||
      answer->fault == Reply::Fault::kResetMidBody) {
    channel.send(whole + answer->body.substr(0, answer->body.size() / 2));
    if (answer->fault == Reply::Fault::kResetMidBody) {
      // Closing with a zero linger time sends RST instead of FIN.
      const linger abort{1, 0};
      ::setsockopt(channel.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
      ::shutdown(channel.fd, SHUT_WR);
    }
    // Returning lets the connection's thread close the socket; after a reset fault, that close is
    // what sends the RST.
    return true;
  }
  channel.send(whole + (withBody ? answer->body : std::string()));
  return true;
}

std::vector<HttpServer::Request> HttpServer::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

int HttpServer::acceptedConnections() const {
  std::lock_guard<std::mutex> guard(lock_);
  return accepted_;
}

void HttpServer::clearRequests() {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.clear();
  exchanges_.clear();
}

void HttpServer::acceptLoop() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop is looked at before the listener, so clients still waiting to be accepted are not
    // served.
    if (fds[1].revents != 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Held while the thread is added, so the count and the list change together. keepAlive_ is
    // copied here, which is why a later setKeepAlive does not affect this connection.
    std::lock_guard<std::mutex> guard(lock_);
    ++accepted_;
    connections_.emplace_back([this, connection, keepAlive = keepAlive_] {
      serve(connection, keepAlive);
      ::close(connection);
    });
  }
}

namespace {

// Whether the first byte the client sends is that of a TLS handshake record; waits for it
// without taking it.
bool opensTlsHandshake(int fd) {
  constexpr unsigned char kHandshakeRecord = 0x16;
  unsigned char first = 0;
  return ::recv(fd, &first, 1, MSG_PEEK) == 1 && first == kHandshakeRecord;
}

}  // namespace

void HttpServer::serve(int fd, bool keepAlive) {
  // A client that goes away must not end the test binary: TLS writes cannot ask for
  // MSG_NOSIGNAL, so SIGPIPE stays pending on this thread, which ends soon after.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  Channel connection{fd};
  // Without plainToo_ nothing is peeked at, and a plain client fails in SSL_accept.
  if (tlsContext_ != nullptr && (!plainToo_ || opensTlsHandshake(fd))) {
    connection.tls = SSL_new(static_cast<SSL_CTX*>(tlsContext_));
    SSL_set_fd(connection.tls, fd);
    if (SSL_accept(connection.tls) != 1) {
      ERR_clear_error();
      return;  // the client refused the certificate, as the TLS tests expect
    }
  }
  std::string buffered;
  // The first request skips waitForRequest and goes straight to reading. If that yields an empty
  // head, serveOne answers it with 400.
  for (bool first = true;; first = false) {
    // A kept connection waits for the client's next request, or for the server's stop.
    if (!first && !waitForRequest(connection, buffered)) return;
    const std::string head = readHead(connection, buffered);
    // A kept connection the client closed between requests simply ends.
    if (!first && head.empty()) return;
    if (!serveOne(connection, head, keepAlive)) return;
  }
}

bool HttpServer::serveOne(Channel& connection, const std::string& head, bool keepAlive) {
  std::istringstream line(head.substr(0, head.find("\r\n")));
  Request request;
  std::string version;
  line >> request.method >> request.target >> version;
  // Such a head is answered before the logging below, so it appears in neither log.
  if (request.method.empty() || request.target.empty()) {
    connection.send(response(400, "Bad Request", {}, "", false));
    return false;
  }
  const Exchange exchange{request.method, request.target, headerFields(head)};
  {
    // Both logs grow under one lock and before any answer is sent, so a client that has its answer
    // can rely on finding its request logged.
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(request);
    exchanges_.push_back(exchange);
  }
  // Only GET and HEAD carry no body that would have to be read past.
  const std::optional<std::string> connectionField = exchange.header("Connection");
  bool open = keepAlive && version == "HTTP/1.1" &&
              (request.method == "GET" || request.method == "HEAD") &&
              !(connectionField && lowered(*connectionField) == "close");
  // When the handler leaves the request to the file serving, reply has not changed `open`, so
  // `close` below still matches it.
  if (reply(connection, exchange, open)) return open;
  const bool withBody = request.method != "HEAD";
  const bool close = !open;
  if (request.method != "GET" && request.method != "HEAD") {
    connection.send(response(405, "Method Not Allowed", {}, "", withBody));
    return false;
  }
  // The query is cut off before decoding, so an encoded question mark stays in the path:
  // "/a%3Fb?x=1" gives "/a?b". The ".." check comes after decoding and therefore also catches
  // "%2e%2e".
  const std::string path = percentDecoded(request.target.substr(0, request.target.find('?')));
  if (!path.starts_with('/') || hasDotDotSegment(path)) {
    connection.send(response(400, "Bad Request", {}, "", withBody, close));
    return open;
  }
  const std::filesystem::path local = root_ / path.substr(1);
  std::error_code error;
  // With the error code, a path that does not exist yields false instead of an exception and goes
  // on to the 404 below.
  if (std::filesystem::is_directory(local, error)) {
    // The links in folderPage are relative, so a client resolves them correctly only from a target
    // that ends with "/".
    if (!path.ends_with('/')) {
      connection.send(response(301, "Moved Permanently", {{"Location", request.target + "/"}}, "",
                               withBody, close));
      return open;
    }
    connection.send(
        response(200, "OK", {{"Content-Type", "text/html"}}, folderPage(local), withBody, close));
    return open;
  }
  std::ifstream in(local, std::ios::binary);
  if (path.ends_with('/') || !in) {
    connection.send(response(404, "Not Found", {}, "", withBody, close));
    return open;
  }
  std::ostringstream content;
  content << in.rdbuf();
  connection.send(response(200, "OK", {{"Content-Type", "application/octet-stream"}},
                           content.str(), withBody, close));
  return open;
}

// Relies on the peer closing the connection to find the end of the response. Content-Length is not
// compared with what arrived, so a body cut short is returned as far as it came.
HttpResponse httpGet(std::uint16_t port, std::string_view target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    fail("connecting to 127.0.0.1:" + std::to_string(port));
  }
  // A failed send is not reported here; it shows later as a missing response.
  sendAll(fd, "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                  std::to_string(port) + "\r\nConnection: close\r\n\r\n");
  std::string raw;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);

  const std::size_t headEnd = raw.find("\r\n\r\n");
  if (!raw.starts_with("HTTP/1.") || headEnd == std::string::npos) {
    throw std::runtime_error("no HTTP response from 127.0.0.1:" + std::to_string(port));
  }
  HttpResponse out;
  std::istringstream head(raw.substr(0, headEnd));
  std::string field;
  std::getline(head, field);
  // In "HTTP/1.1 404 Not Found" the first space is at 8, so the three characters from 9 give 404.
  out.status = std::stoi(field.substr(field.find(' ') + 1, 3));
  while (std::getline(head, field)) {
    if (!field.empty() && field.back() == '\r') field.pop_back();
    const std::size_t colon = field.find(':');
    if (colon == std::string::npos) continue;
    std::string name = field.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t value = field.find_first_not_of(' ', colon + 1);
    // Assignment rather than insertion makes a repeated name keep its last value.
    out.headers[name] = value == std::string::npos ? "" : field.substr(value);
  }
  out.body = raw.substr(headEnd + 4);
  return out;
}

}  // namespace test_support
