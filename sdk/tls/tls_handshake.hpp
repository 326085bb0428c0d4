// The client side of a TLS handshake with a server (the switchboard or a proxy): SNI, host
// check, chain check.
#pragma once

#include "sdk/lib/server_url.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <expected>
#include <string>

namespace ostrel {

using TlsStream = boost::asio::ssl::stream<boost::beast::tcp_stream>;
// TLS with the switchboard inside a tunnel through a proxy spoken to over TLS.
using TlsInTlsStream = boost::asio::ssl::stream<TlsStream>;

// The certificate must chain to a trusted root (the context's store) and name the URL's host
// (DNS name or IP address). A failure reads as the TLS library's error, followed by the
// certificate check's own reason when verification is what failed. Defined for TlsStream and
// TlsInTlsStream.
template <class Stream>
boost::asio::awaitable<std::expected<void, std::string>> tls_handshake(Stream& stream,
                                                                       const ServerUrl& url);

}  // namespace ostrel
