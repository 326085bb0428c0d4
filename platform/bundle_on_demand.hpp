// A bundle of trusted certificates given to a trust store by subject name, as verifications ask
// for them. Decoding a certificate in full (its public key above all) costs OpenSSL 3 about
// 0.15 ms, so loading a system bundle of ~150 roots whole took tens of milliseconds at every
// start; read by name, a verification decodes only the one or two roots it meets.
#pragma once

#include <openssl/x509.h>

#include <span>
#include <string>
#include <string_view>

namespace ostrel::platform {

// Reads the PEM file `path` (certificates, trusted or not; other blocks are passed over) and
// makes `store` take each certificate when a verification first asks for its subject name, from
// any thread. The store then trusts exactly what loading the whole file would have made it
// trust. False, with the store unchanged, when the file holds no certificate.
bool add_bundle_on_demand(X509_STORE* store, const std::string& path);

// The same for certificates given as PEM texts, as the program's built-in roots are.
bool add_texts_on_demand(X509_STORE* store, std::span<const std::string_view> pem_texts);

}  // namespace ostrel::platform
