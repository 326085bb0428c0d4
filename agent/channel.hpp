// An unbounded first-in-first-out hand-over from any thread to the coroutines of one executor.
// Values queued before the sending end closes are all delivered before the end is reported,
// and a sender can see that the receiving end is gone. The queue itself is touched only on the
// receiver's executor: senders post each value there, so it needs no lock.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace ostrel {

namespace detail {

template <class T>
struct ChannelQueue {
  explicit ChannelQueue(const boost::asio::any_io_executor& executor)
      : waker(executor, boost::asio::steady_timer::time_point::max()) {}

  void wake() { waker.cancel(); }

  std::deque<T> items;
  bool ended = false;
  // Cancelled to wake the one waiting receiver; never fires by itself.
  boost::asio::steady_timer waker;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(std::weak_ptr<detail::ChannelQueue<T>> queue, boost::asio::any_io_executor executor)
      : queue_(std::move(queue)), executor_(std::move(executor)) {}
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      queue_ = std::move(other.queue_);
      executor_ = std::move(other.executor_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { close(); }

  // False when the receiving end is gone; the value is then dropped.
  bool send(T value) {
    auto queue = queue_.lock();
    if (!queue) return false;
    boost::asio::post(executor_, [queue = std::move(queue), value = std::move(value)]() mutable {
      queue->items.push_back(std::move(value));
      queue->wake();
    });
    return true;
  }

  bool receiver_alive() const { return !queue_.expired(); }

  // Ends the channel after the values already sent.
  void close() {
    if (auto queue = queue_.lock()) {
      boost::asio::post(executor_, [queue = std::move(queue)] {
        queue->ended = true;
        queue->wake();
      });
    }
    queue_.reset();
  }

 private:
  std::weak_ptr<detail::ChannelQueue<T>> queue_;
  boost::asio::any_io_executor executor_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelQueue<T>> queue) : queue_(std::move(queue)) {}

  // A value is waiting or the channel has ended.
  bool ready() const { return !queue_->items.empty() || queue_->ended; }
  bool ended() const { return queue_->items.empty() && queue_->ended; }

  // The next value without waiting; nothing when the queue is empty or ended.
  std::optional<T> try_receive() {
    if (queue_->items.empty()) return std::nullopt;
    T value = std::move(queue_->items.front());
    queue_->items.pop_front();
    return value;
  }

  // Waits until ready() without taking anything, so a wait that loses a race consumes nothing.
  // Supports cancellation (for waits over several sources).
  boost::asio::awaitable<void> wait_ready() {
    while (!ready()) {
      queue_->waker.expires_at(boost::asio::steady_timer::time_point::max());
      auto [ec] = co_await queue_->waker.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      (void)ec;  // woken by cancel(): look again
      auto state = co_await boost::asio::this_coro::cancellation_state;
      if (state.cancelled() != boost::asio::cancellation_type::none) co_return;
    }
  }

  // The next value; nothing once the channel has ended and is drained.
  boost::asio::awaitable<std::optional<T>> receive() {
    co_await wait_ready();
    co_return try_receive();
  }

 private:
  std::shared_ptr<detail::ChannelQueue<T>> queue_;
};

// The receiving end lives on `executor`; the sending end may be used from any thread.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(const boost::asio::any_io_executor& executor) {
  auto queue = std::make_shared<detail::ChannelQueue<T>>(executor);
  return {Sender<T>(queue, executor), Receiver<T>(queue)};
}

}  // namespace ostrel
