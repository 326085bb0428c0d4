/*
 * Goes from an address to an open event stream in stages: the address is parsed, a byte stream to
 * the server is connected, and the WebSocket handshake runs over it. The first stage to fail ends
 * the call with a StreamFailure, whose status and body are filled in only when the server answered
 * the handshake without upgrading. Exceptions on the way are caught in the outermost function and
 * come out as failures too.
 */
#include "sdk/net/connect_stream.hpp"

#include "sdk/net/net_failure_of.hpp"
#include "sdk/net/network_limits.hpp"
#include "sdk/net/server_connection.hpp"
#include "sdk/text/server_url.hpp"
#include "sdk/tls/tls_config.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

namespace ostrel {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

asio::awaitable<std::expected<EventStream, StreamFailure>> open_socket(
    ByteStream stream, const ServerUrl& url, const std::string& authorization) {
  WebSocket socket(std::move(stream));
  // The WebSocket keeps the handshakes' time from here, opening and closing; the event stream
  // watches for silence itself, so that a vanished switchboard is noticed and left.
  socket.next_layer().expires_never();
  socket.set_option(websocket::stream_base::timeout{
      .handshake_timeout = applied_limit(stream_handshake_limit),
      .idle_timeout = websocket::stream_base::none(),
      .keep_alive_pings = false,
  });
  // The socket keeps this decorator and later moves into the EventStream, so the lambda holds its
  // own copy of the header value, not a reference into the caller's request.
  socket.set_option(
      websocket::stream_base::decorator([authorization](websocket::request_type& request) {
        request.set(boost::beast::http::field::authorization, authorization);
      }));
  websocket::response_type response;
  auto [error] = co_await socket.async_handshake(response, url.host_header, url.target,
                                                 asio::as_tuple(asio::use_awaitable));
  if (!error) co_return EventStream(std::move(socket), applied_limit(stream_idle_limit));
  // Beast's own timeout code, distinct from the asio `timed_out` that net_failure_of tests for, so
  // it is turned into a TimedOut failure here, naming the step and its limit.
  if (error == boost::beast::error::timeout) {
    co_return std::unexpected(StreamFailure{
        .cause = timed_out_failure(
            timed_out("the stream's opening handshake", applied_limit(stream_handshake_limit)))});
  }
  if (error != websocket::error::upgrade_declined) {
    co_return std::unexpected(StreamFailure{.cause = net_failure_of(error)});
  }
  // A declined upgrade is a server that answered with a status other than 101; a 401, for example,
  // ends the text with "(status 401)".
  const auto status = static_cast<std::uint16_t>(response.result_int());
  co_return std::unexpected(
      StreamFailure{{.kind = NetFailureKind::StreamDeclined,
                     .text = error.message() + " (status " + std::to_string(status) + ")"},
                    status,
                    std::move(response.body())});
}

asio::awaitable<std::expected<EventStream, StreamFailure>> open_event_stream(
    const StreamRequest& request) {
  const auto url = parse_server_url(request.address, UrlKind::WebSocket);
  if (!url) co_return std::unexpected(StreamFailure{.cause = url.error()});
  auto connected = co_await connect_server(*url, shared_tls_context);
  if (!connected) co_return std::unexpected(StreamFailure{.cause = std::move(connected.error())});
  // `url` lives in this coroutine's frame, which stays alive while open_socket is awaited, so
  // passing references is enough.
  co_return co_await open_socket(std::move(*connected), *url, request.authorization);
}

}  // namespace

asio::awaitable<std::expected<EventStream, StreamFailure>> connect_stream(
    const StreamRequest& request) {
  try {
    co_return co_await open_event_stream(request);
  } catch (const std::exception& error) {
    co_return std::unexpected(StreamFailure{.cause = {.text = error.what()}});
  }
}

}  // namespace ostrel
