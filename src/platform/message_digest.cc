#include "platform/message_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <mutex>

namespace platform {

namespace {

// The library resolves names such as "SHA-1", "SHA1" and "SHA-256" itself, in any
// letter case.
void initialise(evp_md_ctx_st* ctx, std::string_view name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, std::string(name).c_str(), nullptr);
  if (md == nullptr) throw NoSuchAlgorithmError(name);
  const int ok = EVP_DigestInit_ex(ctx, md, nullptr);
  EVP_MD_free(md);
  if (ok != 1) throw NoSuchAlgorithmError(name);
}

}  // namespace

void initializeCryptoLibrary() noexcept {
  static std::once_flag once;
  std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

void MessageDigest::Free::operator()(evp_md_ctx_st* ctx) const noexcept { EVP_MD_CTX_free(ctx); }

MessageDigest::MessageDigest(std::string_view name)
    : name_(name), ctx_((initializeCryptoLibrary(), EVP_MD_CTX_new())) {
  if (!ctx_) throw std::bad_alloc();
  // An empty name or one with a NUL would be read by the library as another name.
  if (name.empty() || name.find('\0') != std::string_view::npos) throw NoSuchAlgorithmError(name);
  initialise(ctx_.get(), name_);
}

MessageDigest::~MessageDigest() = default;

void MessageDigest::update(std::span<const std::byte> bytes) {
  if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) {
    throw std::runtime_error("the message digest refused its input");
  }
}

void MessageDigest::update(std::string_view bytes) {
  update(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::string MessageDigest::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx_.get(), out, &length) != 1) {
    throw std::runtime_error("the message digest could not be finished");
  }
  initialise(ctx_.get(), name_);
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace platform
