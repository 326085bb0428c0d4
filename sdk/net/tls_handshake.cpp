#include "sdk/net/tls_handshake.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ostrel {
namespace {

bool expect_server(SSL* ssl, const ServerUrl& url) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (!url.host_is_name) return X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) == 1;
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), url.host.size()) == 1 &&
         SSL_set_tlsext_host_name(ssl, url.host.c_str()) == 1;
}

}  // namespace

boost::asio::awaitable<std::expected<void, std::string>> tls_handshake(TlsStream& stream,
                                                                       const ServerUrl& url) {
  if (!expect_server(stream.native_handle(), url)) {
    co_return std::unexpected("the host name cannot be checked in a certificate: " + url.host);
  }
  auto [error] = co_await stream.async_handshake(boost::asio::ssl::stream_base::client,
                                                 boost::asio::as_tuple(boost::asio::use_awaitable));
  if (!error) co_return std::expected<void, std::string>{};
  std::string cause = error.message();
  if (const long verdict = SSL_get_verify_result(stream.native_handle()); verdict != X509_V_OK) {
    cause += std::string(": ") + X509_verify_cert_error_string(verdict);
  }
  co_return std::unexpected(std::move(cause));
}

}  // namespace ostrel
