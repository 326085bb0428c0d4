#include "platform/bundle_on_demand.hpp"

#include <openssl/asn1.h>
#include <openssl/pem.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel::platform {
namespace {

struct NameFree {
  void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
using Name = std::unique_ptr<X509_NAME, NameFree>;

struct Entry {
  std::vector<unsigned char> der;
  bool with_trust_settings;  // a TRUSTED CERTIFICATE block: the certificate, then its settings
  Name subject;
  bool added = false;
};

struct Bundle {
  std::mutex mutex;
  std::vector<Entry> entries;  // guarded by mutex
};

// The element at `at` (within `end`): moves `at` past its header and returns its content's end.
std::optional<const unsigned char*> enter(const unsigned char*& at, const unsigned char* end) {
  long length = 0;
  int tag = 0;
  int cls = 0;
  if (at >= end || (ASN1_get_object(&at, &length, &tag, &cls, end - at) & 0x80) != 0) {
    return std::nullopt;
  }
  return at + length;
}

// The subject name of a DER certificate, read without decoding the rest of it: Certificate ::=
// SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber, signature, issuer,
// validity, subject, ... }, ... }.
Name subject_of(const std::vector<unsigned char>& der) {
  const unsigned char* at = der.data();
  const unsigned char* end = der.data() + der.size();
  const auto certificate_end = enter(at, end);
  if (!certificate_end) return nullptr;
  const auto tbs_end = enter(at, *certificate_end);
  if (!tbs_end) return nullptr;
  const auto skip = [&] {
    const auto next = enter(at, *tbs_end);
    if (next) at = *next;
    return next.has_value();
  };
  const bool explicit_version =
      at < *tbs_end && *at == (V_ASN1_CONTEXT_SPECIFIC | V_ASN1_CONSTRUCTED);
  if (explicit_version && !skip()) return nullptr;
  for (int field = 0; field < 4; ++field) {  // serial number, signature, issuer, validity
    if (!skip()) return nullptr;
  }
  const unsigned char* subject = at;
  if (!skip()) return nullptr;
  return Name(d2i_X509_NAME(nullptr, &subject, at - subject));
}

// Appends the certificates of the PEM blocks `source` holds; frees `source`.
void read_entries(BIO* source, std::vector<Entry>& entries) {
  if (source == nullptr) return;
  char* type = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  while (PEM_read_bio(source, &type, &header, &data, &length) == 1) {
    const std::string_view kind(type);
    const bool trusted = kind == PEM_STRING_X509_TRUSTED;
    if (trusted || kind == PEM_STRING_X509 || kind == PEM_STRING_X509_OLD) {
      Entry entry{{data, data + length}, trusted, nullptr};
      entry.subject = subject_of(entry.der);
      if (entry.subject) entries.push_back(std::move(entry));
    }
    OPENSSL_free(type);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  BIO_free(source);
}

void free_bundle(void*, void* bundle, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<Bundle*>(bundle);
}

int bundle_index() {
  static const int index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, free_bundle);
  return index;
}

X509* decode(const Entry& entry) {
  const unsigned char* at = entry.der.data();
  const auto length = static_cast<long>(entry.der.size());
  return entry.with_trust_settings ? d2i_X509_AUX(nullptr, &at, length)
                                   : d2i_X509(nullptr, &at, length);
}

// Adds the bundle's certificates named `name` to the store, each once.
void add_named(X509_STORE_CTX* context, const X509_NAME* name) {
  X509_STORE* store = X509_STORE_CTX_get0_store(context);
  auto* bundle = static_cast<Bundle*>(X509_STORE_get_ex_data(store, bundle_index()));
  if (bundle == nullptr) return;
  std::lock_guard lock(bundle->mutex);
  for (Entry& entry : bundle->entries) {
    if (entry.added || X509_NAME_cmp(entry.subject.get(), name) != 0) continue;
    entry.added = true;
    X509* certificate = decode(entry);
    if (certificate != nullptr) X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
  }
}

// OpenSSL's own look-ups, each after the certificates they may find have been added.
int issuer_on_demand(X509** issuer, X509_STORE_CTX* context, X509* certificate) {
  add_named(context, X509_get_issuer_name(certificate));
  return X509_STORE_CTX_get1_issuer(issuer, context, certificate);
}

STACK_OF(X509) * certificates_on_demand(X509_STORE_CTX* context, const X509_NAME* name) {
  add_named(context, name);
  return X509_STORE_CTX_get1_certs(context, name);
}

// Makes `store` take `entries` by name. False, with the store unchanged, when there are none.
bool add_on_demand(X509_STORE* store, std::vector<Entry> entries) {
  if (entries.empty()) return false;
  auto bundle = std::make_unique<Bundle>();
  bundle->entries = std::move(entries);
  if (X509_STORE_set_ex_data(store, bundle_index(), bundle.get()) != 1) return false;
  bundle.release();
  X509_STORE_set_get_issuer(store, issuer_on_demand);
  X509_STORE_set_lookup_certs(store, certificates_on_demand);
  return true;
}

}  // namespace

bool add_bundle_on_demand(X509_STORE* store, const std::string& path) {
  std::vector<Entry> entries;
  read_entries(BIO_new_file(path.c_str(), "r"), entries);
  return add_on_demand(store, std::move(entries));
}

bool add_texts_on_demand(X509_STORE* store, std::span<const std::string_view> pem_texts) {
  std::vector<Entry> entries;
  for (const std::string_view text : pem_texts) {
    read_entries(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), entries);
  }
  return add_on_demand(store, std::move(entries));
}

}  // namespace ostrel::platform
