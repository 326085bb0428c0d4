/*
 * Waits on a steady timer inside a coroutine; as_tuple turns a cancelled wait into an error value
 * instead of an exception, and that error becomes the false result.
 */
#include "sdk/net/pause.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ostrel {

namespace asio = boost::asio;

asio::awaitable<bool> pause_until(asio::steady_timer::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return !error;
}

asio::awaitable<bool> pause_for(asio::steady_timer::duration duration) {
  co_return co_await pause_until(asio::steady_timer::clock_type::now() + duration);
}

}  // namespace ostrel
