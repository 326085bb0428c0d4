#include "sdk/tls/tls_config.hpp"

#include "platform/bundle_on_demand.hpp"
#include "platform/system_trust.hpp"
#include "sdk/tls/fallback_roots.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

namespace ostrel {
namespace {

namespace ssl = boost::asio::ssl;

using Store = platform::TrustStore;

// The built-in roots, decoded one by one as verifications meet them, as a system bundle is.
Store fallback_store() {
  Store store(X509_STORE_new());
  if (!store) throw std::bad_alloc();
  platform::add_texts_on_demand(store.get(), fallback_roots());
  return store;
}

std::shared_ptr<ssl::context> context_trusting(X509_STORE* store) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  context->set_verify_mode(ssl::verify_peer);
  platform::use_trust_store(native, store);
  return context;
}

TlsConfig build_config() {
  Store store = platform::system_trust_store();
  const bool fallback = !store;
  if (fallback) store = fallback_store();
  // Missing default files leave entries in the thread's error queue; later TLS errors must
  // not be read against them.
  ERR_clear_error();
  return TlsConfig{context_trusting(store.get()), fallback};
}

}  // namespace

std::shared_ptr<const TlsConfig> tls_config() {
  static const auto config = std::make_shared<const TlsConfig>(build_config());
  return config;
}

ssl::context& shared_tls_context() { return *tls_config()->context; }

}  // namespace ostrel
