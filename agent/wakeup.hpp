// A wake-up that any thread can give to the one coroutine that waits for it. One given while
// nobody waits is kept for the next wait, so none is lost between a check and the wait. Owned by
// the waiting task, whose event loop it belongs to; the others hold it weakly, so one given after
// that task ended goes nowhere.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace ostrel {

class Wakeup {
 public:
  explicit Wakeup(const boost::asio::any_io_executor& waiter_executor)
      : signal_(waiter_executor, 1) {}

  void give() { signal_.try_send(boost::system::error_code()); }

  // False when the wait was cancelled.
  boost::asio::awaitable<bool> wait() {
    auto [ec] = co_await signal_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return !ec;
  }

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> signal_;
};

}  // namespace ostrel
