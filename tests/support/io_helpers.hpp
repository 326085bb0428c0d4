// Small helpers for tests of asynchronous clients: running a coroutine to its end, and a port
// on which connections are certainly refused.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <exception>
#include <optional>
#include <string>

namespace ostrel::test {

// The io_context should outlive the clients used on it: their kept connections belong to it.
// (co_spawn's own result passing needs a default-constructible result, which streams are not.)
template <class T>
T run_coroutine(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  std::optional<T> result;
  io.restart();
  // Stops at the task's end: an open stream's idle timer is work that would keep run() going.
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { result.emplace(co_await std::move(task)); },
      [&io](std::exception_ptr failure) {
        io.stop();
        if (failure) std::rethrow_exception(failure);
      });
  io.run();
  return std::move(*result);
}

// A loopback port held bound but not listening: nobody else can take it, and connecting to
// it is refused.
class RefusingPort {
 public:
  RefusingPort() : socket_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {}
  std::string address(std::string_view scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(socket_.local_endpoint().port());
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
};

}  // namespace ostrel::test
