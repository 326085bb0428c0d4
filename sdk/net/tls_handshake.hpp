// The client side of a TLS handshake with a server (the switchboard or a proxy): SNI, host
// check, chain check.
#pragma once

#include "sdk/failure/net_failure.hpp"
#include "sdk/net/byte_stream.hpp"
#include "sdk/text/server_url.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

namespace ostrel {

// The certificate must chain to a trusted root (the context's store) and name the URL's host
// (DNS name or IP address). A failure reads as the TLS library's error, followed by the
// certificate check's own reason when verification is what failed; its kind tells a plain
// server, a name the certificate does not carry (the fact lists the ones it does), an expired
// and an untrusted certificate apart.
boost::asio::awaitable<std::expected<void, NetFailure>> tls_handshake(TlsStream& stream,
                                                                      const ServerUrl& url);

}  // namespace ostrel
