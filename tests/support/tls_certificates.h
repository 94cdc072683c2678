// Throw-away certificates for TLS tests, made with the openssl command at test time.
#pragma once

#include <filesystem>

namespace test_support {

struct TlsCertificates {
  // A certificate authority that no system trusts.
  std::filesystem::path caCertificate;
  // A server certificate for the name "localhost" only, issued by that authority.
  std::filesystem::path serverCertificate;
  std::filesystem::path serverKey;
  // A certificate for "localhost" that signs itself.
  std::filesystem::path selfSignedCertificate;
  std::filesystem::path selfSignedKey;
};

// Writes the keys and certificates into `folder` (which must exist). Raises
// std::runtime_error when the openssl command fails.
[[nodiscard]] TlsCertificates makeTlsCertificates(const std::filesystem::path& folder);

}  // namespace test_support
