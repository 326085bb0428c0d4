// Name resolution and TCP connection, on the calling coroutine's executor.
#pragma once

#include "sdk/text/server_url.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <expected>
#include <string>

namespace ostrel {

// Tries every resolved address in turn, all within connect_limit (name resolution keeps the
// system's own limits); the failure is the last error's, or that time ran out.
boost::asio::awaitable<std::expected<boost::beast::tcp_stream, NetFailure>> connect_tcp(
    const ServerUrl& url);

}  // namespace ostrel
