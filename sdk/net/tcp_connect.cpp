/*
 * Resolves the host and then connects, with one deadline on the stream shared by all the endpoints
 * tried. The resolver works before the stream exists, so its time does not count against that
 * deadline.
 */
#include "sdk/net/tcp_connect.hpp"

#include "sdk/net/net_failure_of.hpp"
#include "sdk/net/step_limit.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ostrel {

namespace asio = boost::asio;

asio::awaitable<std::expected<boost::beast::tcp_stream, NetFailure>> connect_tcp(
    const ServerUrl& url) {
  const auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  auto [resolve_error, endpoints] =
      co_await resolver.async_resolve(url.host, url.port, asio::as_tuple(asio::use_awaitable));
  if (resolve_error) co_return std::unexpected(net_failure_of(resolve_error));

  boost::beast::tcp_stream stream(executor);
  // The outcome is a tuple that does not convert to bool, so limited_step is given its own test: a
  // set error code in first place means failure.
  const auto connected = co_await limited_step(
      stream, connect_limit, "connecting",
      stream.async_connect(endpoints, asio::as_tuple(asio::use_awaitable)),
      [](const auto& outcome) { return static_cast<bool>(std::get<0>(outcome)); });
  if (connected.timed_out) co_return std::unexpected(timed_out_failure(*connected.timed_out));
  if (const auto& error = std::get<0>(connected.outcome))
    co_return std::unexpected(net_failure_of(error));
  co_return std::move(stream);
}

}  // namespace ostrel
