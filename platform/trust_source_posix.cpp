/*
 * Builds the text from OpenSSL itself: the library gives the variable names and its built-in
 * paths, and a variable that is set, even to nothing, replaces its path.
 */
#include "platform/trust_source.hpp"

#include <openssl/x509.h>

#include <cstdlib>

namespace ostrel::platform {
namespace {

std::string place(const char* variable, const char* otherwise) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : otherwise;
}

}  // namespace

std::string system_trust_source() {
  return "the system store (file " +
         place(X509_get_default_cert_file_env(), X509_get_default_cert_file()) + ", folder " +
         place(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()) + ")";
}

}  // namespace ostrel::platform
