/*
 * Builds, copies, compares, hashes and prints credential records, and turns them into the request
 * headers to send. The two lists in a record sit behind shared pointers to constant data, so a
 * copy duplicates the strings but only counts another owner of each list. Constructor and setters
 * pass lists through the same two helpers, which keep the pointers non-null; other methods
 * dereference them unchecked. Equality and hashing cover the same eight fields and must change
 * together, while printing puts a mask where secrets would stand.
 */
#include "darezeva/util/authentication.h"

#include <cstdint>

#include "platform/base64.h"
#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::util {
namespace {

namespace m3 = platform::murmur3;

constexpr std::string_view kMask = "****";

// Records without headers or producers (nearly all) share one empty list each.
std::shared_ptr<const HttpHeaders> headerList(HttpHeaders headers) {
  // The pointer is never deleted, so the shared empty list outlives static destructors that may
  // still hold or read records. Initialisation of a function-local static is thread-safe.
  static const auto* const kNone =
      new std::shared_ptr<const HttpHeaders>(std::make_shared<const HttpHeaders>());
  if (headers.empty()) return *kNone;
  return std::make_shared<const HttpHeaders>(std::move(headers));
}

std::shared_ptr<const std::vector<HeaderProducer>> producerList(
    std::vector<HeaderProducer> producers) {
  static const auto* const kNone = new std::shared_ptr<const std::vector<HeaderProducer>>(
      std::make_shared<const std::vector<HeaderProducer>>());
  // Returning the one shared list also lets operator== settle two records without producers by
  // comparing pointers.
  if (producers.empty()) return *kNone;
  return std::make_shared<const std::vector<HeaderProducer>>(std::move(producers));
}

}  // namespace

std::int32_t HeaderProducer::hashCode() const noexcept {
  // Widening to 64 bits first keeps the later shift by 32 defined where pointers have 32 bits. The
  // halves are then folded: 0x00007F0012345678 gives 0x12345678 ^ 0x00007F00 = 0x12342978. The
  // result depends on an address, so it must not be stored or compared between runs.
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(produce_.get()));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(address ^ (address >> 32)));
}

Authentication::Authentication(std::optional<std::string> userOpt,
                               std::optional<std::string> passwordOpt, HttpHeaders httpHeaders,
                               bool optional, std::optional<std::string> realmOpt, bool httpsOnly,
                               bool passOnRedirect, std::vector<HeaderProducer> byNameHttpHeaders)
    : userOpt_(std::move(userOpt)),
      passwordOpt_(std::move(passwordOpt)),
      httpHeaders_(headerList(std::move(httpHeaders))),
      optional_(optional),
      realmOpt_(std::move(realmOpt)),
      httpsOnly_(httpsOnly),
      passOnRedirect_(passOnRedirect),
      byNameHttpHeaders_(producerList(std::move(byNameHttpHeaders))) {}

Authentication Authentication::apply(std::string user) {
  // userOnly() compares against this result, so changing a default here also changes its answer.
  return Authentication(std::move(user), std::nullopt, {}, false, std::nullopt, true, false);
}

Authentication Authentication::apply(std::string user, std::string password) {
  return Authentication(std::move(user), std::move(password), {}, false, std::nullopt, true, false);
}

Authentication Authentication::apply(std::string user, std::optional<std::string> passwordOpt,
                                     bool optional, std::optional<std::string> realmOpt,
                                     bool httpsOnly, bool passOnRedirect) {
  return Authentication(std::move(user), std::move(passwordOpt), {}, optional, std::move(realmOpt),
                        httpsOnly, passOnRedirect);
}

Authentication Authentication::withUserOpt(std::optional<std::string> userOpt) const {
  Authentication copy = *this;
  copy.userOpt_ = std::move(userOpt);
  return copy;
}

Authentication Authentication::withPasswordOpt(std::optional<std::string> passwordOpt) const {
  Authentication copy = *this;
  copy.passwordOpt_ = std::move(passwordOpt);
  return copy;
}

Authentication Authentication::withHttpHeaders(HttpHeaders httpHeaders) const {
  Authentication copy = *this;
  // Only the copy's pointer is replaced; the original and its other copies keep the old list.
  copy.httpHeaders_ = headerList(std::move(httpHeaders));
  return copy;
}

Authentication Authentication::withOptional(bool optional) const {
  Authentication copy = *this;
  copy.optional_ = optional;
  return copy;
}

Authentication Authentication::withRealmOpt(std::optional<std::string> realmOpt) const {
  Authentication copy = *this;
  copy.realmOpt_ = std::move(realmOpt);
  return copy;
}

Authentication Authentication::withHttpsOnly(bool httpsOnly) const {
  Authentication copy = *this;
  copy.httpsOnly_ = httpsOnly;
  return copy;
}

Authentication Authentication::withPassOnRedirect(bool passOnRedirect) const {
  Authentication copy = *this;
  copy.passOnRedirect_ = passOnRedirect;
  return copy;
}

Authentication Authentication::withByNameHttpHeaders(
    std::vector<HeaderProducer> byNameHttpHeaders) const {
  Authentication copy = *this;
  copy.byNameHttpHeaders_ = producerList(std::move(byNameHttpHeaders));
  return copy;
}

HttpHeaders Authentication::allHttpHeaders() const {
  HttpHeaders out;
  // An empty string still counts as present; only an absent user or password suppresses this
  // header.
  if (userOpt_ && passwordOpt_) {
    out.emplace_back("Authorization",
                     "Basic " + basicAuthenticationEncode(*userOpt_, *passwordOpt_));
  }
  // Nothing is deduplicated: an "Authorization" entry in the list follows the computed one as a
  // second header.
  out.insert(out.end(), httpHeaders_->begin(), httpHeaders_->end());
  for (const HeaderProducer& produce : *byNameHttpHeaders_) {
    // The result is a local value, so its strings can be moved out. If a producer throws, the
    // headers gathered so far are discarded.
    HttpHeaders produced = produce();
    out.insert(out.end(), std::make_move_iterator(produced.begin()),
               std::make_move_iterator(produced.end()));
  }
  return out;
}

// Without a user the answer is true even if a password or headers are set. With user "bob" and
// httpsOnly false it is false, since apply("bob") sets httpsOnly to true.
bool Authentication::userOnly() const { return !userOpt_ || *this == apply(*userOpt_); }

std::string Authentication::basicAuthenticationEncode(std::string_view user,
                                                      std::string_view password) {
  std::string credentials;
  // One allocation at most: "bob" and "pw" need 3 + 1 + 2 = 6 bytes, and "bob:pw" encodes to
  // "Ym9iOnB3".
  credentials.reserve(user.size() + 1 + password.size());
  credentials += user;
  credentials += ':';
  credentials += password;
  return platform::base64Encode(std::string_view(credentials));
}

std::int32_t Authentication::hashCode() const {
  const auto text = [](const std::string& s) { return platform::textHash(s); };
  // Headers are hashed by content and producers by identity, just as operator== compares them, so
  // equal records hash alike even when their lists are separate objects.
  return platform::RecordHash("Authentication")
      .add(m3::optionalTextHash(userOpt_))
      .add(m3::optionalTextHash(passwordOpt_))
      .add(m3::seqHash(*httpHeaders_,
                       [&](const auto& h) { return m3::pairHash(text(h.first), text(h.second)); }))
      .addBool(optional_)
      .add(m3::optionalTextHash(realmOpt_))
      .addBool(httpsOnly_)
      .addBool(passOnRedirect_)
      .add(m3::seqHash(*byNameHttpHeaders_, [](const HeaderProducer& p) { return p.hashCode(); }))
      .result();
}

std::string Authentication::toString() const {
  // Names are copied, but each value is a view of the constant mask, so no header value enters the
  // output; names and their number stay visible.
  std::vector<std::pair<std::string, std::string_view>> maskedHeaders;
  maskedHeaders.reserve(httpHeaders_->size());
  for (const auto& [name, value] : *httpHeaders_) maskedHeaders.emplace_back(name, kMask);
  // The mask is passed whether or not a password exists, so the text does not tell the two cases
  // apart.
  return platform::printRecord("Authentication", userOpt_, kMask, maskedHeaders,
                               *byNameHttpHeaders_, optional_, realmOpt_, httpsOnly_,
                               passOnRedirect_);
}

bool operator==(const Authentication& a, const Authentication& b) noexcept {
  if (&a == &b) return true;
  // Shared lists compare equal by pointer, and contents are read only when the pointers differ.
  // Header order and letter case count: (A,1),(B,2) differs from (B,2),(A,1).
  return a.userOpt_ == b.userOpt_ && a.passwordOpt_ == b.passwordOpt_ &&
         (a.httpHeaders_ == b.httpHeaders_ || *a.httpHeaders_ == *b.httpHeaders_) &&
         a.optional_ == b.optional_ && a.realmOpt_ == b.realmOpt_ && a.httpsOnly_ == b.httpsOnly_ &&
         a.passOnRedirect_ == b.passOnRedirect_ &&
         (a.byNameHttpHeaders_ == b.byNameHttpHeaders_ ||
          *a.byNameHttpHeaders_ == *b.byNameHttpHeaders_);
}

std::ostream& operator<<(std::ostream& out, const Authentication& authentication) {
  return out << authentication.toString();
}

}  // namespace darezeva::util
