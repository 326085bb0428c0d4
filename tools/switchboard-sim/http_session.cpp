/*
 * Serves one connection as a coroutine, from the TLS handshake, where there is one, to the close.
 * Both entry points wrap the socket in the same stream type and run one loop: read a request, copy
 * it into plain values, ask the routes for an answer, write it, and go round again while
 * keep-alive holds. An accepted WebSocket upgrade leaves the loop for good, as the stream is moved
 * into the session. The simulation and the TLS context are held by reference and must outlive the
 * coroutine.
 */
#include "tools/switchboard-sim/http_session.hpp"

#include <cctype>
#include <chrono>

#include "tools/switchboard-sim/routes.hpp"
#include "tools/switchboard-sim/simulation.hpp"
#include "tools/switchboard-sim/stream_session.hpp"

namespace ostrel::sim {
namespace {

constexpr std::uint64_t body_limit = 64 * 1024 * 1024;
// Only a client that stops reading hits these; an idle keep-alive connection is never cut.
constexpr auto write_limit = std::chrono::seconds(30);
constexpr auto tls_limit = std::chrono::seconds(10);

HttpRequest to_exchange(const UpgradeRequest& request) {
  HttpRequest exchange;
  exchange.method = std::string(request.method_string());
  exchange.target = std::string(request.target());
  std::tie(exchange.path, exchange.query) = split_target(exchange.target);
  for (const auto& field : request) {
    std::string name(field.name_string());
    // std::tolower is undefined for negative values, hence the step through unsigned char.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto [known, added] = exchange.headers.emplace(std::move(name), std::string(field.value()));
    // A repeated field keeps its arrival order: "a" and then "b" under one name become "a, b".
    if (!added) known->second.append(", ").append(field.value());
  }
  exchange.body = request.body();
  return exchange;
}

http::response<http::string_body> to_response(HttpReply reply, unsigned version, bool keep_alive) {
  http::response<http::string_body> response;
  response.version(version);
  response.result(reply.status);
  response.set(http::field::content_type, reply.content_type);
  for (const auto& [name, value] : reply.headers) response.set(name, value);
  response.keep_alive(keep_alive);
  response.body() = std::move(reply.body);
  // Sets the content length from the body, so it has to come after the body is in place.
  response.prepare_payload();
  return response;
}

// The end of a connection the reply closes: TLS's closing message, else the sending half shut.
asio::awaitable<void> finish(ByteStream& stream) {
  if (stream.tls_handle() == nullptr) {
    beast::error_code ignored;
    stream.tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
    co_return;
  }
  // Bounds the wait for the client's own closing message; a client that never sends it cannot hold
  // the coroutine.
  stream.expires_after(tls_limit);
  co_await async_teardown(beast::role_type::server, stream, as_result);
}

asio::awaitable<void> serve(Simulation& sim, ByteStream& stream) {
  // Outlives the single request, because a read may already have taken in the first bytes of the
  // next one.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(body_limit);
    // A failed read is a client that went away or does not speak HTTP: the connection ends.
    if (auto [error, size] = co_await http::async_read_header(stream, buffer, parser, as_result);
        error) {
      co_return;
    }
    // The header is read on its own because such a client may hold its body back until this
    // interim answer arrives.
    if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      http::response<http::empty_body> go_on(http::status::continue_, parser.get().version());
      if (auto [error, size] = co_await http::async_write(stream, go_on, as_result); error) {
        co_return;
      }
    }
    // A request without a body can be complete after its header, and then there is nothing more to
    // read.
    if (!parser.is_done()) {
      if (auto [error, size] = co_await http::async_read(stream, buffer, parser, as_result);
          error) {
        co_return;
      }
    }
    const UpgradeRequest request = parser.release();
    const HttpRequest exchange = to_exchange(request);

    HttpReply reply;
    if (websocket::is_upgrade(request)) {
      auto decision = answer_upgrade(sim, exchange);
      if (auto* start = std::get_if<StreamStart>(&decision)) {
        // From here on `stream` is moved from, so the loop must not touch it again.
        ServerWebSocket ws(std::move(stream));
        co_await run_stream_session(sim, ws, request, *start);
        co_return;
      }
      reply = std::move(std::get<HttpReply>(decision));
    } else {
      reply = answer_request(sim, exchange);
    }

    // Only this connection waits; other coroutines keep running on the executor.
    if (reply.delay.count() > 0) {
      asio::steady_timer pause(co_await asio::this_coro::executor, reply.delay);
      co_await pause.async_wait(as_result);
    }
    const bool keep_alive = request.keep_alive();
    auto response = to_response(std::move(reply), request.version(), keep_alive);
    stream.expires_after(write_limit);
    auto [error, size] = co_await http::async_write(stream, response, as_result);
    // Without this the write deadline would stay set and cut an idle client while the next header
    // is awaited.
    stream.expires_never();
    if (error) co_return;
    if (!keep_alive) {
      co_await finish(stream);
      co_return;
    }
  }
}

}  // namespace

asio::awaitable<void> serve_plain(Simulation& sim, tcp::socket socket) {
  ByteStream stream(beast::tcp_stream(std::move(socket)));
  co_await serve(sim, stream);
}

asio::awaitable<void> serve_tls(Simulation& sim, tcp::socket socket, ssl::context& tls) {
  ostrel::TlsStream tls_stream(ByteStream(beast::tcp_stream(std::move(socket))), tls);
  // The deadline sits on the layer below TLS and is lifted after the handshake, so that it does
  // not run on into the requests.
  tls_stream.next_layer().expires_after(tls_limit);
  auto [error] = co_await tls_stream.async_handshake(ssl::stream_base::server, as_result);
  if (error) co_return;
  tls_stream.next_layer().expires_never();
  ByteStream stream(std::move(tls_stream));
  co_await serve(sim, stream);
}

}  // namespace ostrel::sim
