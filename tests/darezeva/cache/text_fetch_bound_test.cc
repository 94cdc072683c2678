// The text bound is part of the transfer: an oversized body is cut off as soon as it is
// known to be too large, and nothing of it is left in the cache.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "darezeva/cache/file_cache.h"
#include "darezeva/paths/cache_path.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;

// Far more than the socket buffers of a loopback connection can hold (a receive buffer
// may grow to 32 MB here, a send buffer to 4 MB), so that what the server managed to send
// shows how much the client read.
constexpr std::int64_t kBodyBytes = std::int64_t{256} << 20;

// A loopback server answering every GET with a body of `bodyBytes` bytes, announced by a
// Content-Length or not, and counting the body bytes it managed to send: a client that
// stops reading and closes leaves it unable to send the rest.
class EndlessBodyServer {
 public:
  EndlessBodyServer(bool announceLength, std::int64_t bodyBytes)
      : announceLength_(announceLength), bodyBytes_(bodyBytes) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on the loopback interface");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EndlessBodyServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }
  // The body bytes sent so far, over all connections.
  std::int64_t sent() const { return sent_.load(); }
  int requests() const { return requests_.load(); }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      answer(connection);
      ::close(connection);
    }
  }
  void answer(int connection) {
    std::string head;
    char c = 0;
    while (!head.ends_with("\r\n\r\n") && ::recv(connection, &c, 1, 0) == 1) head += c;
    ++requests_;
    std::string reply = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (announceLength_) reply += "Content-Length: " + std::to_string(bodyBytes_) + "\r\n";
    reply += "\r\n";
    if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
    const std::string block(64 << 10, 'x');
    std::int64_t left = bodyBytes_;
    while (left > 0 && !stop_) {
      const auto n = ::send(connection, block.data(),
                            static_cast<std::size_t>(std::min<std::int64_t>(left, block.size())),
                            MSG_NOSIGNAL);
      if (n <= 0) return;
      sent_ += n;
      left -= n;
    }
  }

  bool announceLength_;
  std::int64_t bodyBytes_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> sent_{0};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// A cache in `root` that fetches without checksums and bounds texts to `bound` bytes.
FileCache cacheOf(const test_support::ScopedTempDir& root, std::int64_t bound) {
  return FileCache::apply(root.path())
      .withCredentials({})
      .withChecksums({std::nullopt})
      .withCachePolicies({CachePolicy::FetchMissing})
      .withMaxTextBytes(bound);
}

// The text fetch of `artifact`.
util::Either<std::string, std::string> fetch(const FileCache& cache,
                                             const util::Artifact& artifact) {
  return cache.fetchs().front()(artifact).run().unsafeRun(*cache.pool());
}

TEST(TextBound, AnOversizedBodyIsCutOffAndLeavesNothing) {
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "with Content-Length" : "without Content-Length");
    test_support::ScopedTempDir root;
    EndlessBodyServer server(announced, kBodyBytes);
    const FileCache cache = cacheOf(root, 1000);
    const util::Artifact pom = util::Artifact::apply(server.url("org/x/x.pom"));
    const auto text = fetch(cache, pom);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "Text too large: " + pom.url() +
                                " holds more than 1000 bytes (the bound set by " +
                                "DAREZEVA_TEXT_MAX_BYTES or darezeva.text.max-bytes)");
    const fs::path file = cache.localFileOf(pom);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(paths::CachePath::temporaryFile(file)));
    // The client stopped reading long before the end: the rest never left the server.
    EXPECT_EQ(server.requests(), 1);
    EXPECT_LT(server.sent(), kBodyBytes / 4);
  }
}

TEST(TextBound, ABodyOfExactlyTheBoundArrivesWhole) {
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "with Content-Length" : "without Content-Length");
    test_support::ScopedTempDir root;
    EndlessBodyServer server(announced, 5000);
    const FileCache cache = cacheOf(root, 5000);
    const util::Artifact pom = util::Artifact::apply(server.url("org/x/x.pom"));
    const auto text = fetch(cache, pom);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, std::string(5000, 'x'));
    EXPECT_EQ(fs::file_size(cache.localFileOf(pom)), 5000u);
  }
}

// The bound belongs to text fetches only: the file operation of the same record fetches
// a body of any size.
TEST(TextBound, FilesOtherThanTextsAreNotBounded) {
  test_support::ScopedTempDir root;
  EndlessBodyServer server(false, 5000);
  const FileCache cache = cacheOf(root, 10);
  const util::Artifact jar = util::Artifact::apply(server.url("org/x/x.jar"));
  const auto file = cache.file(jar).run().unsafeRun(*cache.pool());
  ASSERT_TRUE(file.has_value()) << file.error()->what();
  EXPECT_EQ(fs::file_size(*file), 5000u);
}

}  // namespace
}  // namespace darezeva::cache
