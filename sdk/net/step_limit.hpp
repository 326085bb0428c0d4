// Limits on single steps of network work, so that no wait lasts for ever: within() races any
// work against a timer; limited_step() bounds a step on a stream by the stream's own deadline.
#pragma once

#include "sdk/net/network_limits.hpp"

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
#include <string>
#include <utility>

namespace ostrel {

// The work's outcome, or nothing once `limit` passed. The work is then cancelled and left to
// end on its own, without being waited for: a name look-up, for one, cannot be interrupted. So
// the work must own everything it uses.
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

template <class T>
struct LimitedStep {
  T outcome;
  // "STEP timed out after 30 s" when the step failed because its limit ran out.
  std::optional<std::string> timed_out;
};

// An outcome that converts to false is a failure.
struct FalseIsFailure {
  template <class T>
  bool operator()(const T& outcome) const {
    return !outcome;
  }
};

// `work` on `stream` with the stream's deadline at the applied `limit`, cleared after it.
template <class Stream, class T, class Failed = FalseIsFailure>
boost::asio::awaitable<LimitedStep<T>> limited_step(Stream& stream, std::chrono::milliseconds limit,
                                                    std::string step,
                                                    boost::asio::awaitable<T> work,
                                                    Failed failed = {}) {
  const StepLimit bound(limit);
  stream.expires_after(bound.limit());
  T outcome = co_await std::move(work);
  stream.expires_never();
  std::optional<std::string> timed_out;
  if (failed(outcome) && bound.ran_out()) timed_out = bound.timed_out(step);
  co_return LimitedStep<T>{std::move(outcome), std::move(timed_out)};
}

}  // namespace ostrel
