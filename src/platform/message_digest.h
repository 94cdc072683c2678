// Message digests named by their standard algorithm names ("MD5", "SHA-1", "SHA-256",
// "SHA-512" and the other names the system's crypto library knows), fed in chunks.
#pragma once

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace platform {

// The name given does not name a digest algorithm.
class NoSuchAlgorithmError : public std::runtime_error {
 public:
  explicit NoSuchAlgorithmError(std::string_view name)
      : std::runtime_error(std::string(name) + " MessageDigest not available") {}
};

// Sets up the crypto library once for the process, without the tear-down it would
// otherwise run at exit: pool threads may still hash or transfer while the process ends,
// and would then take locks and tables the tear-down has freed. Whoever calls into the
// library first calls this first (MessageDigest does); later calls cost an atomic load.
void initializeCryptoLibrary() noexcept;

// One digest in progress. Move-only; not thread-safe.
class MessageDigest {
 public:
  // A fresh digest of `name`; raises NoSuchAlgorithmError for an unknown name.
  explicit MessageDigest(std::string_view name);
  MessageDigest(MessageDigest&&) noexcept = default;
  MessageDigest& operator=(MessageDigest&&) noexcept = default;
  ~MessageDigest();

  // Feeds `bytes`; raises std::runtime_error when the library refuses them.
  void update(std::span<const std::byte> bytes);
  void update(std::string_view bytes);
  // The digest of everything fed so far, as raw bytes; the digest then starts afresh.
  [[nodiscard]] std::string finish();
  // The library's context, for helpers that feed it directly.
  [[nodiscard]] evp_md_ctx_st* context() const noexcept { return ctx_.get(); }

 private:
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const noexcept;
  };
  std::string name_;
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

}  // namespace platform
