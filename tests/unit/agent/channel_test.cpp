#include "agent/channel.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

struct Collected {
  std::vector<int> values;
  bool ended = false;
};

// Receives on `context` until the channel ends.
void collect(boost::asio::io_context& context, Receiver<int>& receiver, Collected& collected) {
  boost::asio::co_spawn(
      context,
      [&]() -> boost::asio::awaitable<void> {
        while (auto value = co_await receiver.receive()) collected.values.push_back(*value);
        collected.ended = true;
      },
      boost::asio::detached);
}

TEST(Channel, DeliversQueuedValuesBeforeTheEnd) {
  boost::asio::io_context context;
  auto [sender, receiver] = make_channel<int>(context.get_executor());
  std::thread producer([s = std::move(sender)]() mutable {
    for (int i = 0; i < 1000; ++i) s.send(i);
  });  // the sender's destruction closes the channel
  producer.join();
  Collected collected;
  collect(context, receiver, collected);
  context.run();
  ASSERT_EQ(collected.values.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(collected.values[i], i);
  EXPECT_TRUE(collected.ended);
}

TEST(Channel, SenderSeesTheReceiverGone) {
  boost::asio::io_context context;
  auto [sender, receiver] = make_channel<int>(context.get_executor());
  EXPECT_TRUE(sender.receiver_alive());
  { auto gone = std::move(receiver); }
  context.run();
  EXPECT_FALSE(sender.receiver_alive());
  EXPECT_FALSE(sender.send(1));
}

// The receiver waits while values arrive one by one from another thread: every value is
// woken for, none is lost or reordered, and the end comes after the last.
TEST(Channel, WakesAWaitingReceiver) {
  boost::asio::io_context context;
  auto [sender, receiver] = make_channel<int>(context.get_executor());
  constexpr int count = 20000;
  Collected collected;
  collect(context, receiver, collected);
  std::thread producer([s = std::move(sender)]() mutable {
    for (int i = 0; i < count; ++i) {
      s.send(i);
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  context.run();
  producer.join();
  ASSERT_EQ(collected.values.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(collected.values[i], i);
  EXPECT_TRUE(collected.ended);
}

// The stream task learns that nobody receives any more when it happens, not at its next look;
// a receiver already gone ends the wait at once.
TEST(Channel, WakesASenderWaitingForTheReceiverToGo) {
  for (const bool gone_first : {false, true}) {
    SCOPED_TRACE(gone_first ? "gone before the wait" : "gone during the wait");
    boost::asio::io_context main_context;
    boost::asio::io_context stream_context;
    auto [sender, receiver] = make_channel<int>(main_context.get_executor());
    std::optional<Receiver<int>> kept(std::move(receiver));
    if (gone_first) kept.reset();
    std::atomic<bool> waiting = false;
    bool woken = false;
    boost::asio::co_spawn(
        stream_context,
        [&]() -> boost::asio::awaitable<void> {
          waiting = true;
          woken = co_await sender.wait_receiver_gone();
        },
        boost::asio::detached);
    std::thread stream([&] { stream_context.run(); });
    while (!waiting) std::this_thread::yield();
    kept.reset();
    stream.join();  // only returns once the wait has ended
    EXPECT_TRUE(woken);
  }
}

// One wait covers two channels fed from other threads: the words come and end while no number
// comes, then the numbers; nothing is lost or reordered on either, and both ends are seen.
TEST(Channel, OneWaitCoversTwoReceivers) {
  boost::asio::io_context context;
  auto [numbers_sender, numbers] = make_channel<int>(context.get_executor());
  auto [words_sender, words] = make_channel<std::string>(context.get_executor());
  constexpr int count = 20000;
  std::vector<int> got_numbers;
  std::vector<std::string> got_words;
  std::atomic<bool> words_ended = false;
  bool numbers_ended = false;
  bool words_ended_first = false;
  // Takes what is ready; true once the channel has ended.
  const auto drain = [](auto& receiver, auto& got) {
    while (receiver.ready()) {
      auto value = receiver.try_receive();
      if (!value) return true;
      got.push_back(std::move(*value));
    }
    return false;
  };
  boost::asio::co_spawn(
      context,
      [&]() -> boost::asio::awaitable<void> {
        while (!numbers_ended || !words_ended) {
          co_await numbers.wait_ready_with(words);
          numbers_ended = numbers_ended || drain(numbers, got_numbers);
          if (!words_ended && drain(words, got_words)) {
            words_ended_first = got_numbers.empty();
            words_ended = true;
          }
        }
      },
      boost::asio::detached);
  std::thread word_producer([s = std::move(words_sender)]() mutable {
    for (int i = 0; i < count; ++i) {
      s.send(std::to_string(i));
      if (i % 50 == 0) std::this_thread::yield();
    }
  });
  std::thread number_producer([&words_ended, s = std::move(numbers_sender)]() mutable {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!words_ended && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    for (int i = 0; i < count; ++i) {
      s.send(i);
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  context.run_for(std::chrono::seconds(60));
  word_producer.join();
  number_producer.join();
  EXPECT_TRUE(words_ended_first);
  ASSERT_EQ(got_numbers.size(), static_cast<std::size_t>(count));
  ASSERT_EQ(got_words.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(got_numbers[i], i);
    ASSERT_EQ(got_words[i], std::to_string(i));
  }
  EXPECT_TRUE(numbers_ended && words_ended);
}

}  // namespace
}  // namespace ostrel
