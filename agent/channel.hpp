// An unbounded first-in-first-out hand-over from any thread to the coroutines of one executor.
// Values queued before the sending end closes are all delivered before the end is reported,
// and a sender can see that the receiving end is gone. Senders append under a lock and wake the
// receiver only when it waits, so a busy producer costs one lock per value, not a wake-up; the
// receiver takes everything queued at once and then reads without the lock.
#pragma once

#include "agent/wakeup.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ostrel {

namespace detail {

template <class T>
struct ChannelQueue {
  explicit ChannelQueue(const boost::asio::any_io_executor& receiver_executor)
      : bell(std::make_shared<Wakeup>(receiver_executor)) {}
  ChannelQueue(const ChannelQueue&) = delete;
  ChannelQueue& operator=(const ChannelQueue&) = delete;
  // The receiving end is gone: a sender waiting for that learns it now.
  ~ChannelQueue() {
    if (auto wakeup = receiver_gone.lock()) wakeup->give();
  }

  // A sender's part: queue, or end, and wake the receiver if it waits and nobody woke it yet.
  template <class Change>
  void change(Change&& apply) {
    std::shared_ptr<Wakeup> wake;
    {
      const std::lock_guard lock(mutex);
      apply();
      if (receiver_waits && !wake_sent) wake = bell;
      wake_sent = wake_sent || wake;
    }
    // Hands the waiting receive its completion straight away; a wake-up that finds nobody waiting
    // any more stays buffered and only makes the next wait look again.
    if (wake) wake->give();
  }

  // The receiver's side of a wait: the bell to wait for when nothing is there, else null.
  std::shared_ptr<Wakeup> start_waiting(bool nothing_taken) {
    const std::lock_guard lock(mutex);
    receiver_waits = items.empty() && !ended && nothing_taken;
    wake_sent = false;
    return receiver_waits ? bell : nullptr;
  }
  void stop_waiting() {
    const std::lock_guard lock(mutex);
    receiver_waits = false;
  }

  std::mutex mutex;
  std::deque<T> items;                  // guarded by `mutex`
  bool ended = false;                   // guarded by `mutex`
  bool receiver_waits = false;          // guarded by `mutex`
  bool wake_sent = false;               // guarded by `mutex`
  std::weak_ptr<Wakeup> receiver_gone;  // guarded by `mutex`
  // Rung when the receiver waits and something comes; shared with another channel while the
  // receiver waits for either (`wait_ready_with`).
  std::shared_ptr<Wakeup> bell;  // guarded by `mutex`
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::weak_ptr<detail::ChannelQueue<T>> queue) : queue_(std::move(queue)) {}
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      queue_ = std::move(other.queue_);
      receiver_gone_ = std::move(other.receiver_gone_);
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
    queue->change([&] { queue->items.push_back(std::move(value)); });
    return true;
  }

  bool receiver_alive() const { return !queue_.expired(); }

  // Waits until the receiving end is gone (true) or the wait is cancelled (false). One waiter at
  // a time, on one executor.
  boost::asio::awaitable<bool> wait_receiver_gone() {
    if (!receiver_gone_) {
      receiver_gone_ = std::make_shared<Wakeup>(co_await boost::asio::this_coro::executor);
    }
    {
      // Held until the wish is noted, so a receiver that goes meanwhile still gives the wake-up.
      auto queue = queue_.lock();
      if (!queue) co_return true;
      const std::lock_guard lock(queue->mutex);
      queue->receiver_gone = receiver_gone_;
    }
    co_return co_await receiver_gone_->wait();
  }

  // Ends the channel after the values already sent.
  void close() {
    if (auto queue = queue_.lock()) queue->change([&] { queue->ended = true; });
    queue_.reset();
  }

 private:
  std::weak_ptr<detail::ChannelQueue<T>> queue_;
  std::shared_ptr<Wakeup> receiver_gone_;  // made at the first wait, on the waiter's executor
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelQueue<T>> queue) : queue_(std::move(queue)) {}

  // A value is waiting or the channel has ended.
  bool ready() { return !taken_.empty() || take_all(); }

  // The next value without waiting; nothing when the queue is empty or ended.
  std::optional<T> try_receive() {
    if (taken_.empty()) take_all();
    if (taken_.empty()) return std::nullopt;
    T value = std::move(taken_.front());
    taken_.pop_front();
    return value;
  }

  // Waits until ready() without taking anything, so a wait that loses a race consumes nothing.
  // Supports cancellation (for waits over several sources).
  boost::asio::awaitable<void> wait_ready() {
    auto& queue = *queue_;
    for (;;) {
      const auto bell = queue.start_waiting(taken_.empty());
      if (!bell) co_return;
      const bool woken = co_await bell->wait();
      queue.stop_waiting();
      if (!woken) co_return;
    }
  }

  // Waits until this receiver or `other` is ready, as one wait: a wait over both sources with
  // an operator would start two coroutines and cancel one at every wake-up. Both receivers must
  // live on the same executor; from the first call on, `other` rings this one's bell.
  template <class U>
  boost::asio::awaitable<void> wait_ready_with(Receiver<U>& other) {
    auto& queue = *queue_;
    auto& other_queue = *other.queue_;
    std::shared_ptr<Wakeup> shared_bell;
    {
      const std::lock_guard lock(queue.mutex);
      shared_bell = queue.bell;
    }
    {
      const std::lock_guard lock(other_queue.mutex);
      other_queue.bell = shared_bell;
    }
    for (;;) {
      const bool idle =
          queue.start_waiting(taken_.empty()) && other_queue.start_waiting(other.taken_.empty());
      bool woken = true;
      if (idle) woken = co_await shared_bell->wait();
      queue.stop_waiting();
      other_queue.stop_waiting();
      if (!idle || !woken) co_return;
    }
  }

  // The next value; nothing once the channel has ended and is drained.
  boost::asio::awaitable<std::optional<T>> receive() {
    co_await wait_ready();
    co_return try_receive();
  }

 private:
  // Moves everything queued to this side at once; true when something or the end was there.
  bool take_all() {
    auto& queue = *queue_;
    const std::lock_guard lock(queue.mutex);
    taken_.swap(queue.items);
    return !taken_.empty() || queue.ended;
  }

  template <class>
  friend class Receiver;

  std::shared_ptr<detail::ChannelQueue<T>> queue_;
  std::deque<T> taken_;  // already moved out of the shared queue, in order
};

// The receiving end lives on `executor`, which runs one handler at a time; the sending end may
// be used from any thread.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(const boost::asio::any_io_executor& executor) {
  auto queue = std::make_shared<detail::ChannelQueue<T>>(executor);
  return {Sender<T>(queue), Receiver<T>(queue)};
}

}  // namespace ostrel
