// The hand-over gate between the stream task's thread and the main task's: the stream waits
// while the turn is behind and is woken, never polled, once the turn catches up or ends.
#include "agent/stream/hand_over_gate.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <memory>
#include <thread>

namespace ostrel {
namespace {

namespace asio = boost::asio;

constexpr std::size_t limit = 1000;
constexpr std::size_t weight = 100;

// Plays the stream task on its own thread: hands over `count` items, waiting for room as the
// stream task does, and records the most that ever waited.
struct Stream {
  HandOverGate& gate;
  std::size_t count;
  asio::io_context context;
  std::shared_ptr<Wakeup> room = std::make_shared<Wakeup>(context.get_executor());
  std::atomic<std::size_t> handed = 0;
  std::atomic<std::size_t> held = 0;  // handed, not yet taken
  std::atomic<bool> waits = false;    // for room
  std::size_t most_held = 0;
  std::thread thread;

  Stream(HandOverGate& gate, std::size_t count) : gate(gate), count(count) {
    gate.set_room_wakeup(room);
    asio::co_spawn(context, run(), asio::detached);
    thread = std::thread([this] { context.run(); });
  }
  ~Stream() {
    if (thread.joinable()) thread.join();
  }

  asio::awaitable<void> run() {
    while (handed < count) {
      while (gate.needs_room()) {
        waits = true;
        co_await room->wait();
        waits = false;
      }
      gate.handed(weight);
      most_held = std::max(most_held, ++held);
      ++handed;
    }
  }
};

TEST(HandOverGate, TheStreamWaitsForRoomAndIsWokenWhenTheTurnCatchesUp) {
  HandOverGate gate(limit);
  gate.open();
  constexpr std::size_t count = 20000;
  Stream stream(gate, count);
  // The turn takes items one at a time as they come, sometimes letting the stream catch up
  // until it waits (it is woken again only once half the limit is free).
  for (std::size_t taken = 0; taken < count; ++taken) {
    while (stream.held == 0) std::this_thread::yield();
    if (taken % 97 == 0) {
      while (!stream.waits && stream.handed < count) std::this_thread::yield();
    }
    --stream.held;
    gate.taken(weight);
  }
  stream.thread.join();  // a lost wake-up would leave the stream waiting here for ever
  EXPECT_EQ(stream.handed, count);
  EXPECT_EQ(stream.most_held, limit / weight);  // it filled up, and never went beyond
}

TEST(HandOverGate, ClosingTheGateWakesAStreamWaitingForRoom) {
  HandOverGate gate(limit);
  gate.open();
  Stream stream(gate, limit / weight + 50);
  while (stream.held < limit / weight) std::this_thread::yield();
  gate.close();  // the turn ended without taking anything: the stream reads on
  stream.thread.join();
  EXPECT_EQ(stream.handed, limit / weight + 50);
}

}  // namespace
}  // namespace ostrel
