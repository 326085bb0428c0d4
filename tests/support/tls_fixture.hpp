// A private certificate authority and server certificates, made with the openssl command when
// the test runs (nothing is committed), for serving the local switchboard over TLS.
#pragma once

#include <filesystem>
#include <string>

namespace ostrel::test {

struct ServerCertificate {
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};

class TestAuthority {
 public:
  // Makes the authority's key and self-signed certificate in `dir`. Authorities that may meet in
  // one trust store need names of their own: stores find an issuer by its name.
  explicit TestAuthority(std::filesystem::path dir,
                         const std::string& name = "ostrel test authority");

  // The authority's certificate (PEM), to be put in a trust store.
  const std::filesystem::path& certificate() const { return certificate_; }
  // A server certificate naming `host` (a DNS name, or an IP address as an IP address name),
  // issued by this authority, valid for `days`.
  ServerCertificate issue(const std::string& host, int days = 2) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path certificate_;
  std::filesystem::path key_;
};

// Whether the program under test is the Windows build (run under Wine).
bool is_windows_program();

// Adds `authority` to the trusted roots of Windows in Wine's prefix, as an organisation installs
// its private authority (trust-root.exe beside the program under test). Roots stay there: give
// each authority a name never used before.
void trust_in_windows(const TestAuthority& authority);

}  // namespace ostrel::test
