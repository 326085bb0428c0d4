/*
 * Reads the protocol version, then the server certificate's names and expiry, from an OpenSSL
 * connection. Each certificate text is printed into a memory BIO and copied out as a string.
 * Without a certificate, only the version is filled in.
 */
#include "agent/modes/tls_facts.hpp"

#include <openssl/bio.h>
#include <openssl/x509.h>

#include <memory>

namespace ostrel {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

template <class Print>
std::string printed(Print print) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || !print(bio.get())) return "(unreadable)";
  // The data pointer leads into the BIO's own buffer, so the bytes are copied before the BIO is
  // freed on return.
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

TlsFacts read_tls_facts(SSL* connection) {
  TlsFacts facts;
  facts.version = SSL_get_version(connection);
  const std::unique_ptr<X509, X509Free> certificate(SSL_get_peer_certificate(connection));
  if (!certificate) return facts;
  facts.subject = printed([&](BIO* bio) {
    return X509_NAME_print_ex(bio, X509_get_subject_name(certificate.get()), 0, XN_FLAG_RFC2253) >=
           0;
  });
  facts.issuer = printed([&](BIO* bio) {
    return X509_NAME_print_ex(bio, X509_get_issuer_name(certificate.get()), 0, XN_FLAG_RFC2253) >=
           0;
  });
  const ASN1_TIME* not_after = X509_get0_notAfter(certificate.get());
  facts.expires = printed([&](BIO* bio) { return ASN1_TIME_print(bio, not_after) == 1; });
  int days = 0;
  int seconds = 0;
  // A null start means the current time. One day and 3600 seconds left give 90000; a certificate
  // that expired two hours ago gives -7200.
  if (ASN1_TIME_diff(&days, &seconds, nullptr, not_after) == 1) {
    facts.seconds_left = static_cast<std::int64_t>(days) * 86400 + seconds;
  }
  return facts;
}

}  // namespace ostrel
