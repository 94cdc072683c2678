/*
 * Creates test keys and certificates by running openssl through the shell. The order matters: the
 * authority comes first, then the server's request, then the signing that needs both; the
 * self-signed pair stands alone.
 */
#include "tests/support/tls_certificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace test_support {
namespace {

// Output is discarded, so the exception carries only the command that failed.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

// Lets the shell take a path with spaces as one argument; the path must not contain a single
// quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

TlsCertificates makeTlsCertificates(const std::filesystem::path& folder) {
  TlsCertificates out{folder / "ca.pem", folder / "server.pem", folder / "server.key",
                      folder / "self.pem", folder / "self.key"};
  const std::filesystem::path caKey = folder / "ca.key";
  const std::filesystem::path request = folder / "server.csr";
  const std::filesystem::path extensions = folder / "server.ext";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(extensions) << "subjectAltName=DNS:localhost\n";
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test-ca -keyout " +
      quoted(caKey) + " -out " + quoted(out.caCertificate));
  run("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + quoted(out.serverKey) +
      " -out " + quoted(request));
  run("openssl x509 -req -days 2 -in " + quoted(request) + " -CA " + quoted(out.caCertificate) +
      " -CAkey " + quoted(caKey) + " -CAcreateserial -extfile " + quoted(extensions) + " -out " +
      quoted(out.serverCertificate));
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
      "subjectAltName=DNS:localhost -keyout " +
      quoted(out.selfSignedKey) + " -out " + quoted(out.selfSignedCertificate));
  return out;
}

}  // namespace test_support
