#include "platform/system_trust.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ranges>
#include <string>

namespace ostrel::platform {
namespace {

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

}  // namespace

// The store as OpenSSL finds it: its default file and directory, overridden by SSL_CERT_FILE
// and SSL_CERT_DIR.
TrustStore system_trust_store() {
  TrustStore store(X509_STORE_new());
  if (!store || X509_STORE_set_default_paths(store.get()) != 1 || !has_usable_roots(store.get())) {
    return nullptr;
  }
  return store;
}

void use_trust_store(SSL_CTX* context, X509_STORE* store) {
  X509_STORE_up_ref(store);
  SSL_CTX_set_cert_store(context, store);
}

}  // namespace ostrel::platform
