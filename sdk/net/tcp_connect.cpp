#include "sdk/net/tcp_connect.hpp"

#include "sdk/net/network_limits.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ostrel {

namespace asio = boost::asio;

asio::awaitable<std::expected<boost::beast::tcp_stream, std::string>> connect_tcp(
    const ServerUrl& url) {
  const auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  auto [resolve_error, endpoints] =
      co_await resolver.async_resolve(url.host, url.port, asio::as_tuple(asio::use_awaitable));
  if (resolve_error) co_return std::unexpected(resolve_error.message());

  boost::beast::tcp_stream stream(executor);
  const StepLimit step(connect_limit);
  stream.expires_after(step.limit());
  auto [connect_error, endpoint] =
      co_await stream.async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
  stream.expires_never();
  if (connect_error == boost::beast::error::timeout)
    co_return std::unexpected(step.timed_out("connecting"));
  if (connect_error) co_return std::unexpected(connect_error.message());
  co_return std::move(stream);
}

}  // namespace ostrel
