// The event stream task's own event loop, run by one of the worker threads: the stream's
// completions then never move between threads, which would otherwise cost a thread wake-up for
// nearly every frame. Started at the first sign-in, so the program's start does not pay for it.
// Used by the main task only.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>

namespace ostrel {

class StreamLoop {
 public:
  // `workers` runs the loop once it is started.
  explicit StreamLoop(boost::asio::any_io_executor workers) : workers_(std::move(workers)) {}
  StreamLoop(const StreamLoop&) = delete;
  StreamLoop& operator=(const StreamLoop&) = delete;
  // Destroying the loop ends the tasks on it; their channels close with them. Only once the
  // workers have been joined.
  ~StreamLoop();

  // The loop's executor; starts the loop on a worker at the first call.
  boost::asio::any_io_executor executor();
  // Makes the worker leave the loop, before the workers are joined.
  void stop();

 private:
  using Work = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  boost::asio::any_io_executor workers_;
  std::optional<boost::asio::io_context> loop_;
  std::optional<Work> work_;  // keeps the loop running while no stream is open
};

}  // namespace ostrel
