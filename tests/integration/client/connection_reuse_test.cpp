// Kept connections: reused across requests, replaced when the server has dropped them, and
// never the cause of a lost request. A bare server counts connections and drops them on cue.
#include "io_helpers.hpp"
#include "sdk/net/http_client.hpp"
#include "sdk/switchboard/switchboard_client.hpp"

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace ostrel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

// A small HTTP server on a thread of its own answers each request with the number of the
// connection it came on, so a test can tell from the body whether the client reused a connection.
// A script chooses for each request whether the connection stays open, closes after the answer or
// closes without one. The tests send requests through a SwitchboardClient and compare the numbers
// they get back with the server's own counts of connections and requests. Those counts are atomic
// because the server's thread raises them while the test's thread reads them.
enum class Reply { Answer, AnswerThenClose, DropUnanswered };

// The accept loop, the connections and the script all run on the one thread started in the
// constructor, so they need no lock among themselves. A script must not touch the test's data
// without one.
class CountingServer {
 public:
  // `script` picks the reply from the connection's number and the request's number on it
  // (both from 1).
  explicit CountingServer(std::function<Reply(int, int)> script)
      : script_(std::move(script)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    // Spawned before the thread starts, since run() returns at once when it finds no work. The
    // acceptor is listening by then, so a client may connect as soon as the constructor is done.
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~CountingServer() {
    // Without the stop, the pending accept would keep run() going and the join would never return.
    // The join comes before the members are destroyed because the thread uses them.
    io_.stop();
    thread_.join();
  }

  std::string base_url() const {
    // The acceptor was bound to port 0, so the system chose the port and it has to be asked for.
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  int connections() const { return connections_; }
  int requests() const { return requests_; }

 private:
  asio::awaitable<void> accept() {
    for (;;) {
      auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      // The number is taken here, before serve starts, so connections count from 1 in the order
      // they were accepted. Each serve owns its socket: when it returns, the connection closes.
      asio::co_spawn(io_, serve(std::move(socket), ++connections_), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket, int connection) {
    // Kept across the loop because a read may take in bytes of the next request on the same
    // connection.
    beast::flat_buffer buffer;
    for (int on_connection = 1;; ++on_connection) {
      http::request<http::string_body> request;
      auto [error, size] =
          co_await http::async_read(socket, buffer, request, asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      // Counted before the script decides, so a request that is dropped unanswered still shows in
      // requests().
      ++requests_;
      const Reply reply = script_(connection, on_connection);
      if (reply == Reply::DropUnanswered) co_return;
      http::response<http::string_body> response(http::status::ok, 11);
      response.body() = R"({"connection":)" + std::to_string(connection) + "}";
      // Said even when the connection is about to close, so the client gets no warning and keeps a
      // connection that is already going away.
      response.keep_alive(true);
      response.prepare_payload();
      co_await http::async_write(socket, response, asio::as_tuple(asio::use_awaitable));
      if (reply == Reply::AnswerThenClose) co_return;
    }
  }

  std::function<Reply(int, int)> script_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<int> connections_ = 0;
  std::atomic<int> requests_ = 0;
  std::thread thread_;
};

class KeptConnections : public ::testing::Test {
 protected:
  std::expected<Json, SwitchboardError> get(const SwitchboardClient& client) {
    return test::run_coroutine(io_, client.get_json("/v1/me"));
  }
  // The connection the answer came on, or 0 for a failure.
  int connection_of(const SwitchboardClient& client) {
    const auto outcome = get(client);
    EXPECT_TRUE(outcome) << outcome.error().text();
    // Real connections start at 1, so 0 cannot be mistaken for one.
    return outcome ? outcome->value("connection", 0) : 0;
  }

  // As a member of the fixture it outlives the clients in the test bodies, whose kept connections
  // are bound to it.
  asio::io_context io_;
};

TEST_F(KeptConnections, OneConnectionCarriesSequentialRequests) {
  CountingServer server([](int, int) { return Reply::Answer; });
  const auto client = SwitchboardClient::make(server.base_url(), "t", nullptr);
  // Copied before the first request, so the copy can reach connection 1 only if it shares its kept
  // connections with the original.
  const auto copy = client;
  EXPECT_EQ(connection_of(client), 1);
  EXPECT_EQ(connection_of(copy), 1);
  EXPECT_EQ(connection_of(client), 1);
  EXPECT_EQ(server.connections(), 1);
}

// The server would keep every connection open here, so the numbers 1, 2, 3 come from the client's
// setting alone.
TEST_F(KeptConnections, NewPerRequestOpensOneEach) {
  CountingServer server([](int, int) { return Reply::Answer; });
  const auto client = SwitchboardClient::make(server.base_url(), "t", nullptr,
                                              http_client(ConnectionReuse::NewPerRequest));
  for (int expected = 1; expected <= 3; ++expected) EXPECT_EQ(connection_of(client), expected);
}

TEST_F(KeptConnections, ConnectionTheServerClosedIsReplaced) {
  CountingServer server([](int, int) { return Reply::AnswerThenClose; });
  const auto client = SwitchboardClient::make(server.base_url(), "t", nullptr);
  EXPECT_EQ(connection_of(client), 1);
  EXPECT_EQ(connection_of(client), 2);
  // Two requests for two calls: the closed connection cost no request that the server saw twice.
  EXPECT_EQ(server.requests(), 2);
}

// The first request is answered on connection 1. The second is read there and dropped, then sent
// again as the first request on connection 2, which makes three requests for two calls.
TEST_F(KeptConnections, RequestDroppedOnAKeptConnectionGoesOutOnceMoreOnAFreshOne) {
  CountingServer server([](int connection, int request) {
    return connection == 1 && request == 2 ? Reply::DropUnanswered : Reply::Answer;
  });
  const auto client = SwitchboardClient::make(server.base_url(), "t", nullptr);
  EXPECT_EQ(connection_of(client), 1);
  EXPECT_EQ(connection_of(client), 2);
  EXPECT_EQ(server.requests(), 3);
}

TEST_F(KeptConnections, RequestIsRetriedOnAFreshConnectionOnlyOnce) {
  CountingServer server([](int connection, int request) {
    return connection == 1 && request == 1 ? Reply::Answer : Reply::DropUnanswered;
  });
  const auto client = SwitchboardClient::make(server.base_url(), "t", nullptr);
  EXPECT_EQ(connection_of(client), 1);
  // Dropped on the kept connection, then again on a fresh one: that is a failure.
  const auto outcome = get(client);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, SwitchboardError::Kind::Transport);
  // One answered, one dropped on connection 1 and one dropped on connection 2. A further retry
  // would raise both counts.
  EXPECT_EQ(server.requests(), 3);
  EXPECT_EQ(server.connections(), 2);
}

// A fresh connection that drops its first request gives no sign of having been stale, so the
// failure is reported after a single request.
TEST_F(KeptConnections, RequestDroppedOnAFreshConnectionIsNotRetried) {
  CountingServer server([](int, int) { return Reply::DropUnanswered; });
  const auto outcome = get(SwitchboardClient::make(server.base_url(), "t", nullptr));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, SwitchboardError::Kind::Transport);
  EXPECT_EQ(server.requests(), 1);
}

// Kept connections stay with the executor they were made on; copies on other threads share
// the pool safely and each get their own.
TEST_F(KeptConnections, CopiesOnSeveralThreadsEachKeepTheirOwnConnection) {
  CountingServer server([](int, int) { return Reply::Answer; });
  asio::io_context first_io;
  asio::io_context second_io;  // both outlive the client, which holds their connections
  const auto client = SwitchboardClient::make(server.base_url(), "t", nullptr);
  const auto run_requests = [&client](asio::io_context& io, std::set<int>& used) {
    // Each thread makes its own copy while the other may be doing the same, so the copying is
    // under test too.
    const auto copy = client;
    for (int i = 0; i < 20; ++i) {
      const auto outcome = test::run_coroutine(io, copy.get_json("/v1/me"));
      // A failure is recorded as 0 and checked after the joins. Each set belongs to one thread
      // until then, so it needs no lock.
      used.insert(outcome ? outcome->value("connection", 0) : 0);
    }
  };
  std::set<int> first_used;
  std::set<int> second_used;
  std::thread first([&] { run_requests(first_io, first_used); });
  std::thread second([&] { run_requests(second_io, second_used); });
  first.join();
  second.join();
  EXPECT_EQ(first_used.size(), 1u);
  EXPECT_EQ(second_used.size(), 1u);
  EXPECT_FALSE(first_used.contains(0));
  EXPECT_FALSE(second_used.contains(0));
  // Each set holds one number, so unequal sets mean that the threads never shared a connection.
  // Two threads with 20 requests each give the 40 below.
  EXPECT_NE(first_used, second_used);
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(server.requests(), 40);
}

}  // namespace
}  // namespace ostrel
