// The event stream task's own event loop on a thread of its own: the stream's completions then
// never move between threads, which would otherwise cost a thread wake-up for nearly every
// frame. Started at the first sign-in, so the program's start does not pay for it. Used by the
// main task only.
//
// What the loop's thread posts to itself waits in the loop's own queue, not in the io_context's:
// every pass through the io_context's queue also polls the network (a system call), and the
// WebSocket posts the completion of each message already read from the socket, so a busy stream
// would pay one poll per message. The network is polled when the own queue runs dry, or after
// `own_run_limit` of its jobs, so that a stream that never pauses cannot hold the rest back.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace ostrel {

class StreamLoop {
  struct Core;

 public:
  static constexpr std::size_t own_run_limit = 64;

  // The loop's executor. On the loop's thread, a job that must not run at once (a post) goes to
  // the own queue and one that may (a dispatch) runs at once; from any other thread, a job goes
  // to the io_context. It counts no work: the loop runs until it is stopped.
  class Executor {
   public:
    Executor(Core* core, bool never_blocks) noexcept : core_(core), never_blocks_(never_blocks) {}

    boost::asio::io_context& query(boost::asio::execution::context_t) const noexcept {
      return core_->io;
    }
    boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) const noexcept {
      if (never_blocks_) return boost::asio::execution::blocking.never;
      return boost::asio::execution::blocking.possibly;
    }
    Executor require(boost::asio::execution::blocking_t::never_t) const noexcept {
      return {core_, true};
    }
    Executor require(boost::asio::execution::blocking_t::possibly_t) const noexcept {
      return {core_, false};
    }

    template <class Job>
    void execute(Job&& job) const {
      if (!core_->running_here()) {
        boost::asio::require(core_->io.get_executor(), boost::asio::execution::blocking.never)
            .execute(std::forward<Job>(job));
      } else if (never_blocks_) {
        core_->own.emplace_back(std::forward<Job>(job));
      } else {
        std::forward<Job>(job)();
      }
    }

    bool operator==(const Executor&) const noexcept = default;

   private:
    Core* core_;
    bool never_blocks_;
  };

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
  struct Core {
    boost::asio::io_context io{1};
    // Destroyed before the io_context: its jobs continue tasks whose sockets belong to it.
    std::deque<std::move_only_function<void()>> own;

    bool running_here() const noexcept;
    void run();
  };
  using Work = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::unique_ptr<Core> core_;
  std::unique_ptr<Work> work_;  // keeps the loop running while no stream is open
  std::thread thread_;
};

}  // namespace ostrel
