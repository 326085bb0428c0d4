/*
 * Serves two queues on one thread: jobs the thread posted to itself run in batches, and the
 * io_context gets its turn between batches, or blocks for one handler when no own job waits.
 */
#include "agent/stream/stream_loop.hpp"

namespace ostrel {
namespace {

thread_local const void* loop_of_this_thread = nullptr;

}  // namespace

bool StreamLoop::Core::running_here() const noexcept { return loop_of_this_thread == this; }

void StreamLoop::Core::run() {
  loop_of_this_thread = this;
  while (!io.stopped()) {
    if (own.empty()) {
      io.run_one();
      continue;
    }
    // With 100 jobs queued and none added, 64 run, the network is polled, then the other 36 run.
    for (std::size_t ran = 0; ran < own_run_limit && !own.empty(); ++ran) {
      auto job = std::move(own.front());
      own.pop_front();
      job();
    }
    // Jobs still queued: the network's turn before theirs. Otherwise run_one() above takes it.
    if (!own.empty()) io.poll();
  }
  loop_of_this_thread = nullptr;
}

StreamLoop::~StreamLoop() {
  stop();
  work_.reset();
  core_.reset();
}

boost::asio::any_io_executor StreamLoop::executor() {
  if (!core_) {
    core_ = std::make_unique<Core>();
    // The guard must exist before the thread runs, or run_one() could find no work and stop the
    // io_context.
    work_ = std::make_unique<Work>(core_->io.get_executor());
    thread_ = std::thread([core = core_.get()] { core->run(); });
  }
  return Executor(core_.get(), false);
}

void StreamLoop::stop() {
  if (core_) core_->io.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace ostrel
