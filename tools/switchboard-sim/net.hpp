// The Asio and Beast vocabulary of the local switchboard, and the completion token that turns
// errors into values.
#pragma once

#include "sdk/net/byte_stream.hpp"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace ostrel::sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

inline constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// Every connection, plain or TLS, is served as one stream type, so the HTTP and WebSocket code
// is compiled once.
using ostrel::ByteStream;
using ServerWebSocket = websocket::stream<ByteStream>;

}  // namespace ostrel::sim
