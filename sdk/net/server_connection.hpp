// A connection to the switchboard, ready for HTTP or a WebSocket: straight to it, or through
// the proxy the environment names (a CONNECT tunnel, over TLS when the proxy is https://),
// with TLS end to end with the switchboard for https and wss.
#pragma once

#include "sdk/failure/net_failure.hpp"
#include "sdk/net/byte_stream.hpp"
#include "sdk/text/server_url.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>

#include <expected>
#include <functional>
#include <string>

namespace ostrel {

// The TLS context to verify with, asked for only when a connection speaks TLS: a plain
// connection never loads the certificate store.
using TlsSource = std::function<boost::asio::ssl::context&()>;

// Whether connecting to `target` speaks TLS anywhere on the way: with the switchboard, or with
// the https:// proxy the environment names for it.
bool connection_speaks_tls(const ServerUrl& target);

// The first half of connect_server: reads the proxy variables, connects and opens the tunnel;
// the stream is TCP, or the tunnel (inside TLS with an https:// proxy).
boost::asio::awaitable<std::expected<ByteStream, NetFailure>> connect_transport(
    const ServerUrl& target, const TlsSource& tls);

// The second half: TLS with the switchboard for https and wss targets, else the transport as
// it is.
boost::asio::awaitable<std::expected<ByteStream, NetFailure>> secure_transport(
    ByteStream transport, const ServerUrl& target, const TlsSource& tls);

// Both halves in turn. Reads the proxy variables at each call. Through a proxy the switchboard's
// name is never resolved here: the proxy does that. `tls` verifies the switchboard and an https://
// proxy alike. Runs on the calling coroutine's executor.
boost::asio::awaitable<std::expected<ByteStream, NetFailure>> connect_server(
    const ServerUrl& target, const TlsSource& tls);

}  // namespace ostrel
