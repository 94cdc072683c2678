#include "darezeva/cache/http_connection.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/cache/internal/proxy_choice.h"
#include "darezeva/proxy/proxy_authenticator.h"
#include "platform/io_error.h"
#include "platform/message_digest.h"
#include "platform/system_properties.h"
#include "platform/text.h"
#include "platform/url.h"

namespace darezeva::cache {
namespace {

constexpr long kDefaultConnectTimeoutMs = 30000;
constexpr long kDefaultStallSeconds = 60;
// What one read from the socket may take: the client's default of 16 KB costs a small
// file several reads and a large one a read (and a wake-up) per 16 KB.
constexpr long kReceiveBufferBytes = 256 * 1024;

void initializeCurl() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The transfer library's TLS runs on the crypto library, which must not tear itself
    // down at exit under pool threads that may still be transferring.
    platform::initializeCryptoLibrary();
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// The transfer handles kept from one connection to the next: a fresh pair costs a wake-up
// socket pair and signal handler changes per request, more than a small file's transfer
// itself, and the multi handle of a pair keeps the sockets of its connections open, so the
// next request to their server goes out at once instead of connecting again. Kept by the
// process, not by a thread: the pair of a finished connection serves the next one of any
// thread (a pool's next job to a server runs on whichever thread is free), lent to one
// connection at a time and never used by two threads at once.
struct TransferHandles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  // "protocol://host:port" of the last request, whose socket the pair may still hold.
  std::string origin;
  std::chrono::steady_clock::time_point idleSince;

  TransferHandles() : easy(curl_easy_init()), multi(curl_multi_init()) {}
  TransferHandles(const TransferHandles&) = delete;
  TransferHandles& operator=(const TransferHandles&) = delete;
  ~TransferHandles() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

// Pairs kept idle at most, and for how long: as many as the downloads in flight of a few
// busy pools, and about as long as an idle pool thread lives.
constexpr std::size_t kMaxIdleHandles = 32;
constexpr std::chrono::seconds kIdleHandleLife{60};

class IdleHandles {
 public:
  // An idle pair that last talked to `origin`, else the one given back last, else a new
  // one (whose handles are null when they cannot be made).
  std::unique_ptr<TransferHandles> take(const std::string& origin) {
    std::vector<std::unique_ptr<TransferHandles>> expired;
    std::unique_ptr<TransferHandles> taken;
    {
      const std::lock_guard hold(lock_);
      dropExpired(expired);
      auto it = std::find_if(idle_.rbegin(), idle_.rend(),
                             [&](const auto& handles) { return handles->origin == origin; });
      if (it == idle_.rend() && !idle_.empty()) it = idle_.rbegin();
      if (it != idle_.rend()) {
        taken = std::move(*it);
        idle_.erase(std::next(it).base());
      }
    }
    if (!taken) taken = std::make_unique<TransferHandles>();
    return taken;
  }

  // Takes back a pair whose easy handle no longer belongs to its multi handle.
  void give(std::unique_ptr<TransferHandles> handles) {
    // Without the finished request's settings: a buffer or list they point to dies with
    // its connection.
    curl_easy_reset(handles->easy);
    handles->idleSince = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<TransferHandles>> dropped;
    {
      const std::lock_guard hold(lock_);
      idle_.push_back(std::move(handles));
      dropExpired(dropped);
      if (idle_.size() > kMaxIdleHandles) {
        dropped.push_back(std::move(idle_.front()));
        idle_.erase(idle_.begin());
      }
    }
  }

 private:
  // Moves the pairs idle for longer than their life to `out`, to be freed without the lock.
  void dropExpired(std::vector<std::unique_ptr<TransferHandles>>& out) {
    const auto limit = std::chrono::steady_clock::now() - kIdleHandleLife;
    while (!idle_.empty() && idle_.front()->idleSince < limit) {
      out.push_back(std::move(idle_.front()));
      idle_.erase(idle_.begin());
    }
  }

  std::mutex lock_;
  // Oldest first.
  std::vector<std::unique_ptr<TransferHandles>> idle_;
};

IdleHandles& idleHandles() {
  // Never destroyed: pool threads may give their pairs back while the process exits.
  static IdleHandles* const handles = new IdleHandles();
  return *handles;
}

std::mutex& verboseLock() {
  static std::mutex lock;
  return lock;
}

std::function<void(std::string_view)>& verboseSink() {
  static auto* const sink = new std::function<void(std::string_view)>();
  return *sink;
}

// Whether a sink is installed, read without the lock when a connection opens.
std::atomic<bool> verboseOn{false};

long propertyOr(std::string_view key, long fallback) {
  const std::optional<std::string> text = platform::SystemProperties::global().get(key);
  if (!text) return fallback;
  const auto value = platform::parseDecimal<long>(platform::trim(*text));
  return value && *value > 0 ? *value : fallback;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return platform::toLowerAscii(a) == platform::toLowerAscii(b);
}

// A verbose-log line of the request head with credential values hidden.
std::string maskedHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    const std::string name = platform::toLowerAscii(platform::trim(line.substr(0, colon)));
    if (name == "authorization" || name == "proxy-authorization") {
      return std::string(line.substr(0, colon)) + ": ****";
    }
  }
  return std::string(line);
}

int onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void*) {
  if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
  std::lock_guard<std::mutex> guard(verboseLock());
  const auto& sink = verboseSink();
  if (!sink) return 0;
  std::string_view text(data, size);
  const char* marker = type == CURLINFO_HEADER_OUT  ? "> "
                       : type == CURLINFO_HEADER_IN ? "< "
                                                    : "* ";
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    sink(marker + maskedHeaderLine(line));
  }
  return 0;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw platform::IoError("cannot read the certificate authorities in " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

struct HttpConnection::State {
  std::unique_ptr<TransferHandles> handles;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  std::string caBundle;
  std::string proxyUser;
  std::string proxyPassword;
  char error[CURL_ERROR_SIZE] = {};
  // The answer head so far: its status line resets it (interim answers come first).
  std::vector<std::pair<std::string, std::string>> answerHeaders;
  bool headDone = false;
  bool finished = false;
  CURLcode result = CURLE_OK;
  std::string pending;
  std::size_t pendingStart = 0;

  ~State() {
    if (handles) {
      curl_multi_remove_handle(multi, easy);
      // Given back before the list the settings point to is freed: nothing reads it then.
      idleHandles().give(std::move(handles));
    }
    curl_slist_free_all(headers);
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* state = static_cast<State*>(self);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      state->answerHeaders.clear();
      state->headDone = false;
    } else if (line.empty()) {
      long code = 0;
      curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200 || code == 0) state->headDone = true;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      state->answerHeaders.emplace_back(std::string(platform::trim(line.substr(0, colon))),
                                        std::string(platform::trim(line.substr(colon + 1))));
    }
    return size * count;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* state = static_cast<State*>(self);
    state->headDone = true;
    state->pending.append(data, size * count);
    return size * count;
  }
};

HttpConnection::HttpConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpConnection::~HttpConnection() { close(); }

void HttpConnection::setVerboseLog(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> guard(verboseLock());
  verboseOn.store(static_cast<bool>(sink));
  verboseSink() = std::move(sink);
}

namespace {

// The options every transfer has, whatever its protocol: where it goes, where its answer
// goes, its time limits and the certificate checks.
void setTransferOptions(HttpConnection::State& state, const std::string& url) {
  CURL* easy = state.easy;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state.error);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpConnection::State::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpConnection::State::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   propertyOr(kConnectTimeoutProperty, kDefaultConnectTimeoutMs));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                   propertyOr(kStallTimeoutProperty, kDefaultStallSeconds));
  // Verification stays on whatever the settings say; they may only add authorities.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (verboseOn.load()) {
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &onDebug);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
  }
}

// The request method of an HTTP request.
void setMethod(CURL* easy, const std::string& method) {
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// Only the headers asked for: the client's own Accept goes, no Accept-Encoding is sent,
// and a later header of the same name replaces an earlier one.
void setHeaders(HttpConnection::State& state,
                const std::vector<std::pair<std::string, std::string>>& asked) {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& header : asked) {
    std::erase_if(headers,
                  [&](const auto& seen) { return sameNameIgnoringCase(seen.first, header.first); });
    headers.push_back(header);
  }
  if (std::none_of(headers.begin(), headers.end(),
                   [](const auto& h) { return sameNameIgnoringCase(h.first, "Accept"); })) {
    state.headers = curl_slist_append(state.headers, "Accept:");
  }
  for (const auto& [name, value] : headers) {
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    state.headers = curl_slist_append(state.headers, line.c_str());
  }
  curl_easy_setopt(state.easy, CURLOPT_HTTPHEADER, state.headers);
}

// The authorities of `extraCaFile` trusted besides the client's default ones (which are
// left out, not an error, when they cannot be read).
void addCertificateAuthorities(HttpConnection::State& state, const std::string& extraCaFile) {
  char* defaultBundle = nullptr;
  curl_easy_getinfo(state.easy, CURLINFO_CAINFO, &defaultBundle);
  if (defaultBundle != nullptr) {
    std::ifstream in(defaultBundle, std::ios::binary);
    if (in) {
      std::ostringstream content;
      content << in.rdbuf();
      state.caBundle = content.str() + "\n";
    }
  }
  state.caBundle += readWhole(extraCaFile);
  curl_blob blob{state.caBundle.data(), state.caBundle.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(state.easy, CURLOPT_CAINFO_BLOB, &blob);
}

// The proxy comes from the system properties only: naming it (or nothing) on every handle
// keeps the client from reading http_proxy and no_proxy from the environment.
void setProxy(HttpConnection::State& state, const platform::Url& url) {
  CURL* easy = state.easy;
  const std::optional<internal::ProxyChoice> proxy =
      internal::proxyFor(platform::SystemProperties::global(), url.protocol, url.host);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy ? proxy->address.c_str() : "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  if (!proxy) return;
  const auto authenticator = proxy::DefaultAuthenticator::get();
  if (!authenticator) return;
  const auto credentials = authenticator->getPasswordAuthentication(
      proxy::RequestorType::kProxy, proxy->protocol, proxy->host, proxy->port);
  if (!credentials) return;
  state.proxyUser = credentials->user;
  state.proxyPassword = credentials->password;
  curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, state.proxyUser.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, state.proxyPassword.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
}

}  // namespace

std::unique_ptr<HttpConnection> HttpConnection::open(const HttpRequest& request) {
  const platform::Url url = platform::Url::parse(request.url);
  initializeCurl();
  std::string origin = url.protocol + "://" + url.host + ":" +
                       std::to_string(url.port >= 0 ? url.port : url.defaultPort());
  std::unique_ptr<TransferHandles> handles = idleHandles().take(origin);
  if (handles->easy == nullptr || handles->multi == nullptr) {
    throw platform::IoError("cannot set up a connection to " + url.toString());
  }
  handles->origin = std::move(origin);
  auto state = std::make_unique<State>();
  state->easy = handles->easy;
  state->multi = handles->multi;
  state->handles = std::move(handles);
  const bool isHttp = url.protocol == "http" || url.protocol == "https";
  setTransferOptions(*state, url.toExternalForm());
  if (isHttp) {
    setMethod(state->easy, request.method);
    setHeaders(*state, request.headers);
    if (request.extraCaFile) addCertificateAuthorities(*state, *request.extraCaFile);
  }
  setProxy(*state, url);
  CURL* easy = state->easy;
  curl_multi_add_handle(state->multi, easy);
  std::unique_ptr<HttpConnection> connection(new HttpConnection(std::move(state)));
  connection->isHttp_ = isHttp;
  connection->url_ = url.toString();
  connection->pump(true);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  connection->status_ = isHttp ? static_cast<int>(code) : 0;
  return connection;
}

void HttpConnection::pump(bool untilHead) {
  State& state = *state_;
  while (!state.finished && (untilHead ? !state.headDone : state.pending.empty())) {
    int running = 0;
    if (const CURLMcode code = curl_multi_perform(state.multi, &running); code != CURLM_OK) {
      throw platform::IoError("transfer of " + url_ + " failed: " + curl_multi_strerror(code));
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(state.multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == state.easy) {
        state.finished = true;
        state.result = message->data.result;
      }
    }
    if (state.finished || (untilHead ? state.headDone : !state.pending.empty())) break;
    curl_multi_poll(state.multi, nullptr, 0, 1000, nullptr);
  }
  // A head and the bytes that arrived before a failure are handed out first, so that a
  // partial file keeps them; the next read raises.
  if (state.finished && state.result != CURLE_OK &&
      (untilHead ? !state.headDone : state.pending.empty())) {
    const std::string reason =
        state.error[0] != '\0' ? state.error : curl_easy_strerror(state.result);
    const int error = state.result == CURLE_OPERATION_TIMEDOUT ? ETIMEDOUT : EIO;
    throw platform::IoError(url_ + ": " + platform::maskedUrls(reason), error);
  }
}

std::optional<std::string> HttpConnection::header(std::string_view name) const {
  const auto& headers = state_->answerHeaders;
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (sameNameIgnoringCase(it->first, name)) return it->second;
  }
  return std::nullopt;
}

std::size_t HttpConnection::read(char* buffer, std::size_t size) {
  if (!state_) return 0;
  State& state = *state_;
  if (state.pendingStart >= state.pending.size()) {
    state.pending.clear();
    state.pendingStart = 0;
    pump(false);
  }
  const std::size_t n = std::min(size, state.pending.size() - state.pendingStart);
  std::copy_n(state.pending.data() + state.pendingStart, n, buffer);
  state.pendingStart += n;
  return n;
}

void HttpConnection::close() noexcept { state_.reset(); }

}  // namespace darezeva::cache
