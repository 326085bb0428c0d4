// Where the system's certificate verifier takes the roots it trusts from, in words for a person
// checking their set-up.
#pragma once

#include <string>

namespace ostrel::platform {

// "the system store (file F, folder D)" with the places OpenSSL reads (SSL_CERT_FILE and
// SSL_CERT_DIR when set), or "Windows' certificate store".
std::string system_trust_source();

// Whether that store is Windows' own, whose roots are managed in Windows and not in files.
constexpr bool system_trust_is_windows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

}  // namespace ostrel::platform
