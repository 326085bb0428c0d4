#include "agent/stream/stream_loop.hpp"

namespace ostrel {

StreamLoop::~StreamLoop() {
  stop();
  work_.reset();
  loop_.reset();
}

boost::asio::any_io_executor StreamLoop::executor() {
  if (!loop_) {
    loop_.emplace(1);
    work_.emplace(loop_->get_executor());
    thread_ = std::thread([this] { loop_->run(); });
  }
  return loop_->get_executor();
}

void StreamLoop::stop() {
  if (loop_) loop_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace ostrel
