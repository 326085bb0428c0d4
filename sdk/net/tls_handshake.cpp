/*
 * Prepares an OpenSSL session to check the server's name, runs the client handshake and sorts a
 * failure into a NetFailure kind. The expected name must be set before the handshake, because
 * OpenSSL compares it while verifying the certificate. After a failure the verification result is
 * read from the same session, and the error code is searched for signs of a plain server only when
 * that result is good.
 */
#include "sdk/net/tls_handshake.hpp"

#include "sdk/net/net_failure_of.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace ostrel {
namespace {

// Returns false when OpenSSL does not accept the host. An IP address gets no SNI, as that
// extension carries DNS names only. The flag still allows "*.example.com" but refuses a wildcard
// within a label, such as "www*.example.com".
bool expect_server(SSL* ssl, const ServerUrl& url) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (!url.host_is_name) return X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) == 1;
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), url.host.size()) == 1 &&
         SSL_set_tlsext_host_name(ssl, url.host.c_str()) == 1;
}

std::string ip_text(const ASN1_OCTET_STRING* ip) {
  namespace net = boost::asio::ip;
  const unsigned char* bytes = ASN1_STRING_get0_data(ip);
  if (ASN1_STRING_length(ip) == 4) {
    net::address_v4::bytes_type v4;
    std::copy_n(bytes, v4.size(), v4.begin());
    return net::make_address_v4(v4).to_string();
  }
  if (ASN1_STRING_length(ip) == 16) {
    net::address_v6::bytes_type v6;
    std::copy_n(bytes, v6.size(), v6.begin());
    return net::make_address_v6(v6).to_string();
  }
  return {};
}

// The DNS names and IP addresses the server's certificate carries, as a person compares them
// with the address; the chain is the peer's as sent, so it is there when verification failed.
std::string certificate_names(SSL* ssl) {
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
  if (chain == nullptr || sk_X509_num(chain) == 0) return {};
  // Entry 0 of the chain is the server's own certificate. The decoded list belongs to this
  // function and is freed below; it is null when the extension is absent, and the result is then
  // empty.
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(sk_X509_value(chain, 0), NID_subject_alt_name, nullptr, nullptr));
  std::string listed;
  for (int index = 0; names != nullptr && index < sk_GENERAL_NAME_num(names); ++index) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, index);
    std::string entry;
    if (name->type == GEN_DNS) {
      const ASN1_STRING* dns = name->d.dNSName;
      // Copied by length, since an ASN.1 string need not end in a null.
      entry.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                   static_cast<std::size_t>(ASN1_STRING_length(dns)));
    } else if (name->type == GEN_IPADD) {
      entry = ip_text(name->d.iPAddress);
    }
    if (entry.empty()) continue;
    if (!listed.empty()) listed += ", ";
    listed += entry;
  }
  GENERAL_NAMES_free(names);
  return listed;
}

// A handshake that met a plain server: its answer is no TLS record, or it hung up on the hello.
bool met_plain_server(const boost::system::error_code& error) {
  if (error == boost::asio::ssl::error::stream_truncated || error == boost::asio::error::eof) {
    return true;
  }
  if (error.category() != boost::asio::error::get_ssl_category()) return false;
  // The error value packs several fields, of which only the reason matters here. A plain HTTP
  // answer begins with "HTTP/", which makes no valid TLS record header, so OpenSSL complains about
  // its version or length.
  const int reason = ERR_GET_REASON(static_cast<unsigned long>(error.value()));
  return reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
         reason == SSL_R_HTTP_REQUEST;
}

NetFailureKind verdict_kind(long verdict) {
  switch (verdict) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return NetFailureKind::TlsNameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return NetFailureKind::TlsOutOfDate;
    default:
      return NetFailureKind::TlsUntrusted;
  }
}

}  // namespace

boost::asio::awaitable<std::expected<void, NetFailure>> tls_handshake(TlsStream& stream,
                                                                      const ServerUrl& url) {
  SSL* ssl = stream.native_handle();
  if (!expect_server(ssl, url)) {
    co_return std::unexpected(
        NetFailure{.kind = NetFailureKind::BadAddress,
                   .text = "the host name cannot be checked in a certificate: " + url.host});
  }
  auto [error] = co_await stream.async_handshake(boost::asio::ssl::stream_base::client,
                                                 boost::asio::as_tuple(boost::asio::use_awaitable));
  if (!error) co_return std::expected<void, NetFailure>{};
  NetFailure failure = net_failure_of(error);
  // The verdict comes first because it says more than the general handshake error. It stays
  // X509_V_OK when the server presented no certificate, which lets a plain server reach the next
  // branch.
  if (const long verdict = SSL_get_verify_result(ssl); verdict != X509_V_OK) {
    failure.text += std::string(": ") + X509_verify_cert_error_string(verdict);
    failure.kind = verdict_kind(verdict);
    if (failure.kind == NetFailureKind::TlsNameMismatch) failure.fact = certificate_names(ssl);
  } else if (met_plain_server(error)) {
    failure.kind = NetFailureKind::TlsPlainServer;
  } else if (failure.kind == NetFailureKind::Other) {
    // Only the catch-all kind is replaced; a more definite one from net_failure_of stays.
    failure.kind = NetFailureKind::TlsOther;
  }
  co_return std::unexpected(std::move(failure));
}

}  // namespace ostrel
