/*
 * Accepts loopback connections and gives each the same broken body, chosen when the server is
 * made. The constructor hands the accept loop to an io_context run by one thread, and the loop
 * starts a detached coroutine for each connection, so a client stuck in an endless body does not
 * hold up the next.
 */
#include "broken_answers.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <thread>

namespace ostrel::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// Yields the error code as the first element of a tuple instead of throwing, so a client that
// hangs up leads to a plain co_return.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// The coroutine owns the socket, so its end closes the connection. For CutShort that is after 10
// of the 1000 promised body bytes.
asio::awaitable<void> answer(tcp::socket socket, BrokenAnswers::Body body) {
  std::string request;
  // One request per connection: its head, whatever it asks.
  auto [read_error, head_size] =
      co_await asio::async_read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n", as_result);
  if (read_error) co_return;
  if (body == BrokenAnswers::Body::CutShort) {
    const std::string cut =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n"
        "{\"person\":";
    co_await asio::async_write(socket, asio::buffer(cut), as_result);
    co_return;  // the connection ends here
  }
  // The first chunk is the single byte `{`. Spaces are valid JSON after it, so a parser meets
  // neither an error nor an end.
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
      "1\r\n{\r\n";
  auto [head_error, head_written] =
      co_await asio::async_write(socket, asio::buffer(head), as_result);
  if (head_error) co_return;
  const std::string spaces(std::size_t(1) << 20, ' ');
  if (body == BrokenAnswers::Body::Endless) {
    // Chunk sizes are hexadecimal: 8000000 is 134217728 bytes, or 128 writes of `spaces`.
    const std::string endless_chunk = "8000000\r\n";
    auto [chunk_error, chunk_written] =
        co_await asio::async_write(socket, asio::buffer(endless_chunk), as_result);
    if (chunk_error) co_return;
    for (;;) {
      auto [error, written] = co_await asio::async_write(socket, asio::buffer(spaces), as_result);
      if (error) co_return;  // the client has gone
    }
  }
  // Hexadecimal 100000 is 1048576, the length of `spaces`; change both together. No chunk of size
  // zero follows, so the body never ends.
  const std::string chunk = "100000\r\n" + spaces + "\r\n";
  for (;;) {
    auto [error, written] = co_await asio::async_write(socket, asio::buffer(chunk), as_result);
    if (error) co_return;  // the client has gone
  }
}

asio::awaitable<void> accept_all(tcp::acceptor& acceptor, BrokenAnswers::Body body) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(as_result);
    if (error) co_return;
    asio::co_spawn(acceptor.get_executor(), answer(std::move(socket), body), asio::detached);
  }
}

}  // namespace

// The acceptor is built on io, so io must be declared first, which also destroys it last. Port 0
// lets the system pick a free one.
struct BrokenAnswers::Server {
  asio::io_context io{1};
  tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::thread thread;
};

BrokenAnswers::BrokenAnswers(Body body) : server_(std::make_unique<Server>()) {
  // The accept loop is queued before the thread starts, because run() returns at once when there
  // is no work.
  asio::co_spawn(server_->io, accept_all(server_->acceptor, body), asio::detached);
  server_->thread = std::thread([server = server_.get()] { server->io.run(); });
}

BrokenAnswers::~BrokenAnswers() {
  // stop() makes run() return although an accept is still pending; without it join would wait for
  // ever.
  server_->io.stop();
  server_->thread.join();
}

std::string BrokenAnswers::address() const {
  return "http://127.0.0.1:" + std::to_string(server_->acceptor.local_endpoint().port());
}

}  // namespace ostrel::test
