// The CONNECT exchange that opens a tunnel through a proxy, as values: the request to send and
// the verdict on the proxy's answer, in words a person can act on.
#pragma once

#include "sdk/failure/net_failure.hpp"
#include "sdk/proxy/proxy_address.hpp"
#include "sdk/text/server_url.hpp"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <expected>
#include <string>

namespace ostrel {

// "CONNECT host:port HTTP/1.1" with Host and, when the address has them, the credentials.
// Nothing of the switchboard's own request goes into it.
boost::beast::http::request<boost::beast::http::empty_body> tunnel_request(
    const ServerUrl& target, const ProxyAddress& proxy);

// A 2xx answer opens the tunnel; anything else is a failure: credentials wanted or refused, or
// the tunnel refused.
std::expected<void, NetFailure> judge_tunnel_answer(unsigned status, const ServerUrl& target,
                                                    const ProxyAddress& proxy);

}  // namespace ostrel
