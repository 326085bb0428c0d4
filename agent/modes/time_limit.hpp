// A limit on one piece of network work: its outcome, or nothing once the limit passed. The
// work is then cancelled and left to end on its own, without being waited for: a name look-up,
// for one, cannot be interrupted. So the work must own everything it uses.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace ostrel {

template <class T>
boost::asio::awaitable<std::optional<T>> within(std::chrono::steady_clock::duration limit,
                                                boost::asio::awaitable<T> work) {
  namespace asio = boost::asio;
  struct Race {
    explicit Race(asio::any_io_executor executor) : timer(std::move(executor)) {}
    std::optional<T> outcome;
    asio::steady_timer timer;
    asio::cancellation_signal stop;
  };
  const auto executor = co_await asio::this_coro::executor;
  auto race = std::make_shared<Race>(executor);
  race->timer.expires_after(limit);
  auto deliver = [](std::shared_ptr<Race> race, asio::awaitable<T> work) -> asio::awaitable<void> {
    race->outcome.emplace(co_await std::move(work));
    race->timer.cancel();
  };
  asio::co_spawn(executor, deliver(race, std::move(work)),
                 asio::bind_cancellation_slot(race->stop.slot(), [](std::exception_ptr) {}));
  co_await race->timer.async_wait(asio::as_tuple(asio::use_awaitable));
  if (!race->outcome) race->stop.emit(asio::cancellation_type::terminal);
  co_return std::move(race->outcome);
}

}  // namespace ostrel
