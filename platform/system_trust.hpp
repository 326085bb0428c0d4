// The operating system's certificate verifier, in the form OpenSSL takes it: a trust store for
// TLS client contexts. On POSIX it is the system store wherever the distribution keeps it
// (system_store_choice.hpp); on Windows, the chain engine of crypt32 judges each server chain
// against the roots Windows trusts, called from the context's verification callback, and
// OpenSSL checks the name as it does everywhere.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace ostrel::platform {

struct TrustStoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using TrustStore = std::unique_ptr<X509_STORE, TrustStoreFree>;

// The system's verifier; nothing when it cannot be set up (the caller then trusts its own roots).
TrustStore system_trust_store();

// Makes `context` verify server certificates with `store`: one from system_trust_store, or a
// store of the caller's own roots, which OpenSSL then checks by itself.
void use_trust_store(SSL_CTX* context, X509_STORE* store);

}  // namespace ostrel::platform
