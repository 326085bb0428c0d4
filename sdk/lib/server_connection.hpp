// A connection to the switchboard, ready for HTTP or a WebSocket: straight to it, or through
// the proxy the environment names (a CONNECT tunnel, over TLS when the proxy is https://),
// with TLS end to end with the switchboard for https and wss.
#pragma once

#include "sdk/lib/server_url.hpp"
#include "sdk/tls/tls_handshake.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <expected>
#include <string>
#include <variant>

namespace ostrel {

// TlsStream is TLS with the switchboard, or, for a plain target through an https:// proxy,
// TLS with the proxy around the tunnel.
using ServerStream = std::variant<boost::beast::tcp_stream, TlsStream, TlsInTlsStream>;

// The way to the switchboard before TLS with it: TCP straight to it, or a tunnel through the
// proxy (inside TLS with an https:// proxy).
using ServerTransport = std::variant<boost::beast::tcp_stream, TlsStream>;

// The first half of connect_server: reads the proxy variables, connects and opens the tunnel.
boost::asio::awaitable<std::expected<ServerTransport, std::string>> connect_transport(
    const ServerUrl& target, boost::asio::ssl::context& tls);

// The second half: TLS with the switchboard for https and wss targets, else the transport as
// it is.
boost::asio::awaitable<std::expected<ServerStream, std::string>> secure_transport(
    ServerTransport transport, const ServerUrl& target, boost::asio::ssl::context& tls);

// Both halves in turn. Reads the proxy variables at each call. Through a proxy the switchboard's
// name is never resolved here: the proxy does that. `tls` verifies the switchboard and an https://
// proxy alike. Runs on the calling coroutine's executor.
boost::asio::awaitable<std::expected<ServerStream, std::string>> connect_server(
    const ServerUrl& target, boost::asio::ssl::context& tls);

}  // namespace ostrel
