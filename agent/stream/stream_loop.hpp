// The event stream task's own event loop on a thread of its own: the stream's completions then
// never move between threads, which would otherwise cost a thread wake-up for nearly every
// frame. Started at the first sign-in, so the program's start does not pay for it. Used by the
// main task only.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <thread>

namespace ostrel {

class StreamLoop {
 public:
  StreamLoop() = default;
  StreamLoop(const StreamLoop&) = delete;
  StreamLoop& operator=(const StreamLoop&) = delete;
  // Stops the thread, then ends the tasks on the loop; their channels close with them.
  ~StreamLoop();

  // The loop's executor; starts the loop's thread at the first call.
  boost::asio::any_io_executor executor();
  // Makes the thread leave the loop and waits until it has.
  void stop();

 private:
  using Work = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::optional<boost::asio::io_context> loop_;
  std::optional<Work> work_;  // keeps the loop running while no stream is open
  std::thread thread_;
};

}  // namespace ostrel
