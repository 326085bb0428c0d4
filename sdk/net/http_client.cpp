/*
 * Sends a request over a connection taken from the idle pool or newly made, and gives back the
 * answer or the failure. HttpClient::exchange drives it: it builds the message once, runs it on a
 * Connection, and returns the connection to the pool when the answer leaves it reusable. The pool
 * is the state that concurrent requests share, and its mutex is held only for looking up, removing
 * or adding an entry, never across a co_await. A connection in use is owned by its request alone.
 */
#include "sdk/net/http_client.hpp"

#include "sdk/net/http_response_reader.hpp"
#include "sdk/net/net_failure_of.hpp"
#include "sdk/net/peer_close.hpp"
#include "sdk/net/server_connection.hpp"
#include "sdk/net/step_limit.hpp"
#include "sdk/text/server_url.hpp"
#include "sdk/tls/tls_config.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>

namespace ostrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// An open connection with one exchange at a time; owned by one request or by the idle pool.
class HttpClient::Connection {
 public:
  explicit Connection(ByteStream stream) : stream_(std::move(stream)) {}

  asio::any_io_executor executor() { return stream_.get_executor(); }

  // An idle connection with anything to read has been closed by the server (or is out of
  // step with it); either way it cannot carry another request.
  bool idle_and_open() {
    // Peeks at the TCP socket beneath the stream without waiting and without consuming anything.
    // Only would_block, meaning open with nothing to read, counts as usable; an end of file, a
    // waiting byte or another error all give false.
    auto& socket = stream_.tcp().socket();
    boost::system::error_code error;
    socket.non_blocking(true, error);
    if (error) return false;
    char byte = 0;
    socket.receive(asio::buffer(&byte, 1), asio::socket_base::message_peek, error);
    // Worked out before the mode is switched back, because that call overwrites `error`.
    const bool open = error == asio::error::would_block;
    socket.non_blocking(false, error);
    return open;
  }

  // The request and its whole answer within exchange_limit.
  asio::awaitable<std::expected<ReceivedAnswer, ExchangeFailure>> exchange(
      const RequestMessage& message) {
    // An answer cut short by the limit is no answer to act on.
    auto answer = co_await limited_step(stream_, exchange_limit, "the switchboard's answer",
                                        write_and_read(message),
                                        [](const auto& outcome) { return !outcome; });
    // Leaves `closed_unanswered` false, so HttpClient::exchange does not send a timed-out request
    // again.
    if (answer.timed_out) {
      co_return std::unexpected(ExchangeFailure{.cause = timed_out_failure(*answer.timed_out)});
    }
    co_return std::move(answer.outcome);
  }

 private:
  asio::awaitable<std::expected<ReceivedAnswer, ExchangeFailure>> write_and_read(
      const RequestMessage& message) {
    // A peer may already have closed a kept connection when the request is written, so the close
    // can show up here and not in the read; it is marked the same way for the retry.
    auto [write_error, written] =
        co_await http::async_write(stream_, message, asio::as_tuple(asio::use_awaitable));
    if (write_error) {
      co_return std::unexpected(
          ExchangeFailure{net_failure_of(write_error), is_peer_close(write_error)});
    }
    co_return co_await read_response(stream_, buffer_);
  }

  ByteStream stream_;
  // Lives as long as the connection, since a read may take in bytes beyond the answer it was meant
  // for.
  beast::flat_buffer buffer_;
};

namespace {

// Idle connections beyond this many per origin are closed rather than kept.
constexpr std::size_t max_idle_per_origin = 4;

}  // namespace

RequestMessage request_message(const HttpRequest& request, const ServerUrl& url) {
  // Beast writes the version as major times ten plus minor: 11 is HTTP/1.1, where connections
  // persist unless a side says otherwise.
  RequestMessage message{request.method, url.target, 11};
  message.set(http::field::host, url.host_header);
  message.set(http::field::authorization, request.authorization);
  if (request.json_body) {
    message.set(http::field::content_type, "application/json");
    message.body() = *request.json_body;
  }
  // Must follow the body, from whose size it sets Content-Length; a POST without a body gets a
  // length of 0.
  message.prepare_payload();
  return message;
}

std::shared_ptr<HttpClient> http_client(ConnectionReuse reuse) {
  return std::make_shared<HttpClient>(reuse);
}

HttpClient::HttpClient(ConnectionReuse reuse) : reuse_(reuse) {}

// Defined here because destroying the pool needs the complete Connection, which the header only
// declares.
HttpClient::~HttpClient() = default;

asio::awaitable<std::expected<HttpResponse, NetFailure>> HttpClient::send(
    const HttpRequest& request) {
  try {
    co_return co_await exchange(request);
  } catch (const std::exception& error) {
    co_return std::unexpected(NetFailure{.text = error.what()});
  }
}

asio::awaitable<std::expected<HttpResponse, NetFailure>> HttpClient::exchange(
    const HttpRequest& request) {
  const auto url = parse_server_url(request.url, UrlKind::Http);
  if (!url) co_return std::unexpected(url.error());
  const RequestMessage message = request_message(request, *url);
  const std::string origin = url->origin();
  const bool keep_alive = reuse_ == ConnectionReuse::KeepAlive;

  const auto executor = co_await asio::this_coro::executor;
  std::unique_ptr<Connection> connection = keep_alive ? take_idle(origin, executor) : nullptr;
  // Allows the one retry. It is true only for a pooled connection and is cleared before the second
  // round, so the loop runs at most twice: a fresh connection that is closed unanswered is
  // reported as a failure.
  bool reused = connection != nullptr;
  for (;;) {
    if (!connection) {
      auto made = co_await connect(*url);
      if (!made) co_return std::unexpected(std::move(made.error()));
      connection = std::move(*made);
    }
    auto answer = co_await connection->exchange(message);
    if (!answer) {
      // A kept connection that the server dropped meanwhile says nothing about the request:
      // it goes out once more on a fresh connection.
      if (reused && answer.error().closed_unanswered) {
        // An empty pointer makes the next round connect anew, without trying another idle
        // connection that may be just as stale.
        connection.reset();
        reused = false;
        continue;
      }
      co_return std::unexpected(std::move(answer.error().cause));
    }
    // Otherwise the connection is destroyed, and so closed, when this coroutine ends.
    if (keep_alive && answer->reusable) keep_idle(origin, std::move(connection));
    co_return std::move(answer->response);
  }
}

// Removes and returns a usable idle connection, or null when none is left for this origin and
// executor. Candidates found closed are destroyed as the loop goes on to the next.
std::unique_ptr<HttpClient::Connection> HttpClient::take_idle(
    const std::string& origin, const asio::any_io_executor& executor) {
  for (;;) {
    std::unique_ptr<Connection> candidate;
    {
      std::lock_guard lock(mutex_);
      const auto found = std::ranges::find_if(idle_, [&](const Idle& idle) {
        return idle.origin == origin && idle.connection->executor() == executor;
      });
      if (found == idle_.end()) return nullptr;
      candidate = std::move(found->connection);
      idle_.erase(found);
    }
    // Checked after the lock is released, so the socket calls hold up no other request; the
    // candidate has already left the pool, so nobody else can take it.
    if (candidate->idle_and_open()) return candidate;
  }
}

void HttpClient::keep_idle(std::string origin, std::unique_ptr<Connection> connection) {
  std::lock_guard lock(mutex_);
  const auto kept =
      std::ranges::count_if(idle_, [&](const Idle& idle) { return idle.origin == origin; });
  // With four already kept for the origin, a fifth is not stored and closes as the parameter is
  // destroyed.
  if (static_cast<std::size_t>(kept) < max_idle_per_origin) {
    idle_.push_back({std::move(origin), std::move(connection)});
  }
}

// The new connection belongs to the calling request and enters the pool only after a reusable
// answer.
asio::awaitable<std::expected<std::unique_ptr<HttpClient::Connection>, NetFailure>>
HttpClient::connect(const ServerUrl& url) {
  auto stream = co_await connect_server(url, shared_tls_context);
  if (!stream) co_return std::unexpected(std::move(stream.error()));
  co_return std::make_unique<Connection>(std::move(*stream));
}

}  // namespace ostrel
