#include "agent/stream/stream_loop.hpp"

#include <boost/asio/post.hpp>

namespace ostrel {

StreamLoop::~StreamLoop() {
  work_.reset();
  loop_.reset();
}

boost::asio::any_io_executor StreamLoop::executor() {
  if (!loop_) {
    loop_.emplace(1);
    work_.emplace(loop_->get_executor());
    boost::asio::post(workers_, [this] { loop_->run(); });
  }
  return loop_->get_executor();
}

void StreamLoop::stop() {
  if (loop_) loop_->stop();
}

}  // namespace ostrel
