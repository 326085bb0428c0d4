/*
 * Builds an OpenSSL store from the bundle and directories that choose_system_store picks, and
 * attaches a store to a TLS context. The result is null when neither the bundle nor a directory
 * could be added.
 */
#include "platform/system_trust.hpp"

#include "platform/bundle_on_demand.hpp"
#include "platform/system_store_choice.hpp"

#include <cstdlib>
#include <optional>
#include <string>

namespace ostrel::platform {
namespace {

std::optional<std::string> setting(const char* variable) {
  const char* value = std::getenv(variable);
  // An empty variable counts as unset, so the probed places still apply.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return value;
}

}  // namespace

// The system's store wherever the distribution keeps it, overridden by SSL_CERT_FILE and
// SSL_CERT_DIR.
TrustStore system_trust_store() {
  const StoreView system("/");
  const StoreChoice choice =
      choose_system_store(system, {.cert_file = setting(X509_get_default_cert_file_env()),
                                   .cert_dir = setting(X509_get_default_cert_dir_env()),
                                   .default_file = X509_get_default_cert_file(),
                                   .default_dir = X509_get_default_cert_dir()});
  TrustStore store(X509_STORE_new());
  if (!store) return nullptr;
  const bool loaded = choice.bundle && add_bundle_on_demand(store.get(), *choice.bundle);
  bool searched = false;
  for (const auto& directory : choice.directories) {
    // The call stands left of ||, so later directories are added even after one has succeeded.
    searched = X509_STORE_load_path(store.get(), directory.c_str()) == 1 || searched;
  }
  if (!loaded && !searched) return nullptr;
  return store;
}

void use_trust_store(SSL_CTX* context, X509_STORE* store) {
  // SSL_CTX_set_cert_store takes over one reference; this extra one leaves the caller's own
  // intact.
  X509_STORE_up_ref(store);
  SSL_CTX_set_cert_store(context, store);
}

}  // namespace ostrel::platform
