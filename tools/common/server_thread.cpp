/*
 * An idle context would return from run() at once, so a work guard holds it until stop().
 */
#include "tools/common/server_thread.hpp"

#include <boost/asio/executor_work_guard.hpp>

namespace ostrel::tools {

ServerThread::~ServerThread() {
  io_.stop();
  // Not joinable when start() was never reached, as when setup threw.
  if (thread_.joinable()) thread_.join();
}

void ServerThread::start() {
  thread_ = std::thread([this] {
    const auto work = boost::asio::make_work_guard(io_);
    io_.run();
  });
}

}  // namespace ostrel::tools
