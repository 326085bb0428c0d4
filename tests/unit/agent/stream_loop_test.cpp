#include "agent/stream/stream_loop.hpp"

#include <gtest/gtest.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace ostrel {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(StreamLoop, APostWaitsForTheJobInHandAndADispatchDoesNot) {
  StreamLoop loop;
  std::string order;
  std::promise<void> done;
  std::thread::id ran_on;
  asio::post(loop.executor(), [&] {
    ran_on = std::this_thread::get_id();
    asio::post(loop.executor(), [&] { order += "2"; });
    asio::post(loop.executor(), [&] {
      order += "3";
      done.set_value();
    });
    asio::dispatch(loop.executor(), [&] { order += "1"; });
  });
  done.get_future().wait();
  EXPECT_EQ(order, "123");
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

// A job that posts itself again for ever keeps the own queue from running dry; what comes from
// the network or from other threads must still get its turn, and the loop must still stop.
TEST(StreamLoop, AnEndlessRunOfOwnJobsHoldsNothingBack) {
  std::function<void()> again;  // outlives the loop, which may be running it
  StreamLoop loop;
  again = [&] { asio::post(loop.executor(), again); };
  asio::post(loop.executor(), again);

  std::promise<void> timer_fired;
  asio::steady_timer timer(loop.executor(), 1ms);
  timer.async_wait([&](boost::system::error_code) { timer_fired.set_value(); });
  EXPECT_EQ(timer_fired.get_future().wait_for(10s), std::future_status::ready);

  std::promise<void> posted_from_here;
  asio::post(loop.executor(), [&] { posted_from_here.set_value(); });
  EXPECT_EQ(posted_from_here.get_future().wait_for(10s), std::future_status::ready);
  loop.stop();
}

}  // namespace
}  // namespace ostrel
