// The one thread a local server runs on, with its I/O context. Destroying it stops the context and
// joins the thread, so whatever is declared before it (state the server's coroutines refer to)
// outlives the coroutines the context then destroys.
#pragma once

#include <boost/asio/io_context.hpp>
#include <thread>

namespace ostrel::tools {

class ServerThread {
 public:
  ServerThread() = default;
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Set the server up on it before start().
  boost::asio::io_context& io() { return io_; }
  // Runs the context until destruction, whether or not work is pending.
  void start();

 private:
  boost::asio::io_context io_{1};
  std::thread thread_;
};

}  // namespace ostrel::tools
