// wincrypt.h comes first: OpenSSL's headers undo the names it defines that clash with theirs.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "platform/system_trust.hpp"

#include "platform/process_text.hpp"

#include <openssl/x509v3.h>

#include <cstddef>
#include <memory>
#include <type_traits>

namespace ostrel::platform {
namespace {

struct EngineFree {
  void operator()(HCERTCHAINENGINE engine) const { CertFreeCertificateChainEngine(engine); }
};
using Engine = std::unique_ptr<std::remove_pointer_t<HCERTCHAINENGINE>, EngineFree>;

struct StoreClose {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using CertStore = std::unique_ptr<void, StoreClose>;

struct CertificateFree {
  void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

struct ChainFree {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// The engine travels with the trust store, so every context made from the store finds it.
void free_engine(void*, void* engine, CRYPTO_EX_DATA*, int, long, void*) {
  if (engine != nullptr) CertFreeCertificateChainEngine(static_cast<HCERTCHAINENGINE>(engine));
}

int engine_index() {
  static const int index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, free_engine);
  return index;
}

Engine make_engine() {
  // A test hook: behave as if the engine could not be made.
  if (environment_variable("OSTREL_TEST_NO_CHAIN_ENGINE")) return nullptr;
  CERT_CHAIN_ENGINE_CONFIG config{};
  // The size of the older layout: every Windows since 7 takes it, and Wine refuses the newer.
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveRoot);
  HCERTCHAINENGINE engine = nullptr;
  if (!CertCreateCertificateChainEngine(&config, &engine)) return nullptr;
  return Engine(engine);
}

bool add_encoded(HCERTSTORE store, X509* certificate, PCCERT_CONTEXT* added) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length <= 0) return false;
  const BOOL ok =
      CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, static_cast<DWORD>(length),
                                       CERT_STORE_ADD_USE_EXISTING, added);
  OPENSSL_free(der);
  return ok != FALSE;
}

// OpenSSL's own check of the name the handshake expects (a host name or an IP address), as
// X509_verify_cert makes it on other systems. crypt32's SSL policy matches DNS names only.
int name_error(X509_STORE_CTX* context, X509* leaf) {
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
  if (X509_VERIFY_PARAM_get0_host(param, 0) != nullptr) {
    const unsigned flags = X509_VERIFY_PARAM_get_hostflags(param);
    for (int i = 0; const char* host = X509_VERIFY_PARAM_get0_host(param, i); ++i) {
      if (X509_check_host(leaf, host, 0, flags, nullptr) > 0) return X509_V_OK;
    }
    return X509_V_ERR_HOSTNAME_MISMATCH;
  }
  char* ip = X509_VERIFY_PARAM_get1_ip_asc(param);
  // Every handshake names its server; verifying without a name would accept any certificate.
  if (ip == nullptr) return X509_V_ERR_HOSTNAME_MISMATCH;
  const bool matches = X509_check_ip_asc(leaf, ip, 0) > 0;
  OPENSSL_free(ip);
  return matches ? X509_V_OK : X509_V_ERR_IP_ADDRESS_MISMATCH;
}

// crypt32's verdict in OpenSSL's terms, so refusals read as they do on other systems.
int openssl_error(DWORD status) {
  switch (static_cast<HRESULT>(status)) {
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case TRUST_E_CERT_SIGNATURE:
      return X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
    case CERT_E_EXPIRED:
      return X509_V_ERR_CERT_HAS_EXPIRED;
    case CERT_E_REVOKED:
      return X509_V_ERR_CERT_REVOKED;
    case CERT_E_WRONG_USAGE:
      return X509_V_ERR_INVALID_PURPOSE;
    case TRUST_E_BASIC_CONSTRAINTS:
      return X509_V_ERR_INVALID_CA;
    default:
      return X509_V_ERR_CERT_UNTRUSTED;
  }
}

// The engine's own findings on the chain it built. The SSL policy alone is not enough: not every
// implementation of it refuses a chain the engine could not complete to a trusted root.
int chain_error(DWORD status) {
  if (status & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT)) {
    return X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
  }
  if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return X509_V_ERR_CERT_SIGNATURE_FAILURE;
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) return X509_V_ERR_CERT_HAS_EXPIRED;
  if (status & CERT_TRUST_IS_REVOKED) return X509_V_ERR_CERT_REVOKED;
  if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return X509_V_ERR_INVALID_PURPOSE;
  // Revocation is not asked for (as with the fallback roots), so its status is not a finding.
  const DWORD revocation = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  return (status & ~revocation) != 0 ? X509_V_ERR_CERT_UNTRUSTED : X509_V_OK;
}

// The server's chain as it sent it (leaf first) in a store of its own, built into a chain by
// the engine and checked under the SSL policy for a server, without a name: X509_V_OK or the
// reason the chain is not trusted.
int judge_chain(HCERTCHAINENGINE engine, X509_STORE_CTX* context, X509* leaf) {
  const CertStore sent(
      CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!sent) return X509_V_ERR_OUT_OF_MEM;
  PCCERT_CONTEXT added = nullptr;
  if (!add_encoded(sent.get(), leaf, &added)) return X509_V_ERR_UNSPECIFIED;
  const Certificate server(added);
  STACK_OF(X509)* others = X509_STORE_CTX_get0_untrusted(context);
  for (int i = 0; i < sk_X509_num(others); ++i) {
    if (!add_encoded(sent.get(), sk_X509_value(others, i), nullptr)) return X509_V_ERR_UNSPECIFIED;
  }

  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {server_auth};
  CERT_CHAIN_PARA chain_para{};
  chain_para.cbSize = sizeof chain_para;
  chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
  chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  if (!CertGetCertificateChain(engine, server.get(), nullptr, sent.get(), &chain_para, 0, nullptr,
                               &built)) {
    return X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
  }
  const Chain chain(built);
  if (const int error = chain_error(chain->TrustStatus.dwErrorStatus); error != X509_V_OK)
    return error;

  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_para{};
  ssl_para.cbSize = sizeof ssl_para;
  ssl_para.dwAuthType = AUTHTYPE_SERVER;
  CERT_CHAIN_POLICY_PARA policy_para{};
  policy_para.cbSize = sizeof policy_para;
  policy_para.pvExtraPolicyPara = &ssl_para;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy_para,
                                        &status)) {
    return X509_V_ERR_UNSPECIFIED;
  }
  return status.dwError == 0 ? X509_V_OK : openssl_error(status.dwError);
}

// Replaces OpenSSL's own chain check for contexts whose store carries an engine; a store of the
// caller's own roots is checked by OpenSSL as usual.
int verify_server(X509_STORE_CTX* context, void*) {
  auto* engine = static_cast<HCERTCHAINENGINE>(
      X509_STORE_get_ex_data(X509_STORE_CTX_get0_store(context), engine_index()));
  if (engine == nullptr) return X509_verify_cert(context);
  // As X509_verify_cert does: the chain's trust first, then the name.
  X509* leaf = X509_STORE_CTX_get0_cert(context);
  int verdict = leaf != nullptr ? judge_chain(engine, context, leaf) : X509_V_ERR_UNSPECIFIED;
  if (verdict == X509_V_OK) verdict = name_error(context, leaf);
  X509_STORE_CTX_set_error(context, verdict);
  return verdict == X509_V_OK ? 1 : 0;
}

}  // namespace

TrustStore system_trust_store() {
  Engine engine = make_engine();
  if (!engine) return nullptr;
  TrustStore store(X509_STORE_new());
  if (!store || X509_STORE_set_ex_data(store.get(), engine_index(), engine.get()) != 1)
    return nullptr;
  engine.release();  // the store frees it
  return store;
}

void use_trust_store(SSL_CTX* context, X509_STORE* store) {
  X509_STORE_up_ref(store);
  SSL_CTX_set_cert_store(context, store);
  SSL_CTX_set_cert_verify_callback(context, verify_server, nullptr);
}

}  // namespace ostrel::platform
