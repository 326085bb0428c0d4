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
  explicit TestAuthority(std::filesystem::path dir, const std::string& name = "ostrel test authority");

  // The authority's certificate (PEM), to be put in a trust store.
  const std::filesystem::path& certificate() const { return certificate_; }
  // A server certificate naming `host` (a DNS name, or an IP address as an IP address name),
  // issued by this authority.
  ServerCertificate issue(const std::string& host) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path certificate_;
  std::filesystem::path key_;
};

}  // namespace ostrel::test
