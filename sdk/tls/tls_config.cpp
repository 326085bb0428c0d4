#include "sdk/tls/tls_config.hpp"

#include "sdk/tls/fallback_roots.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ranges>
#include <stdexcept>
#include <string>

namespace ostrel {
namespace {

namespace ssl = boost::asio::ssl;

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using Store = std::unique_ptr<X509_STORE, StoreFree>;

std::string setting(const char* variable, const char* otherwise) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : otherwise;
}

// The hashed-directory lookup reads files named <8 hex digits>.<n>.
bool holds_hashed_certificates(const std::filesystem::path& dir) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    const auto dot = name.find('.');
    const auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (dot == 8 && name.size() > 9 && std::ranges::all_of(name.substr(0, 8), is_hex) &&
        std::ranges::all_of(name.substr(9), is_digit)) {
      return true;
    }
  }
  return false;
}

// The certificate file is loaded at once; the directories are read lazily during
// verification, so for them it is enough that they hold certificates at all.
bool has_usable_roots(X509_STORE* store) {
  if (sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) > 0) return true;
  const std::string dirs = setting(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
  for (const auto dir : dirs | std::views::split(':')) {
    if (holds_hashed_certificates(std::string_view(dir))) return true;
  }
  return false;
}

Store system_store() {
  Store store(X509_STORE_new());
  if (!store || X509_STORE_set_default_paths(store.get()) != 1 || !has_usable_roots(store.get())) {
    return nullptr;
  }
  return store;
}

Store fallback_store() {
  Store store(X509_STORE_new());
  if (!store) throw std::bad_alloc();
  for (const std::string_view pem : fallback_roots()) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* root = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    if (root != nullptr) X509_STORE_add_cert(store.get(), root);
    X509_free(root);
    BIO_free(bio);
  }
  return store;
}

std::shared_ptr<ssl::context> context_trusting(X509_STORE* store) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  context->set_verify_mode(ssl::verify_peer);
  X509_STORE_up_ref(store);
  SSL_CTX_set_cert_store(native, store);
  return context;
}

TlsConfig build_config() {
  Store store = system_store();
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

std::shared_ptr<HttpClient> http_client(ConnectionReuse reuse) {
  const auto config = tls_config();
  std::shared_ptr<ssl::context> own_copy;
  try {
    own_copy = context_trusting(SSL_CTX_get_cert_store(config->context->native_handle()));
  } catch (const boost::system::system_error&) {
    throw std::logic_error("an HTTP client with a TLS setting already made");
  }
  return std::make_shared<HttpClient>(std::move(own_copy), reuse);
}

}  // namespace ostrel
