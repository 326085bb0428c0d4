// The floor of the event relay: a bare Beast WebSocket client that opens the stream, posts one
// prompt, and writes every frame it reads as one line to standard output until the closing
// message. Usage: relay-floor PORT TOKEN KEY (the idempotency key: one per run)
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: relay-floor PORT TOKEN KEY\n");
    return 2;
  }
  const std::string port = argv[1];
  const std::string authorization = std::string("Bearer ") + argv[2];
  asio::io_context context;
  asio::ip::tcp::resolver resolver(context);
  const auto endpoints = resolver.resolve("127.0.0.1", port);

  websocket::stream<beast::tcp_stream> ws(context);
  beast::get_lowest_layer(ws).connect(endpoints);
  ws.set_option(websocket::stream_base::decorator(
      [&](websocket::request_type& request) { request.set(http::field::authorization, authorization); }));
  ws.handshake("127.0.0.1:" + port, "/v1/stream");
  beast::flat_buffer buffer;
  ws.read(buffer);  // hello
  buffer.clear();

  beast::tcp_stream rest(context);
  rest.connect(endpoints);
  http::request<http::string_body> post(http::verb::post, "/v1/messages", 11);
  post.set(http::field::host, "127.0.0.1:" + port);
  post.set(http::field::authorization, authorization);
  post.set(http::field::content_type, "application/json");
  post.body() = std::string(R"({"idempotency_key":")") + argv[3] + R"(","text":"bench","to":["a-scribe"]})";
  post.prepare_payload();
  http::write(rest, post);
  beast::flat_buffer rest_buffer;
  http::response<http::string_body> answer;
  http::read(rest, rest_buffer, answer);

  for (;;) {
    ws.read(buffer);
    std::string line = beast::buffers_to_string(buffer.data());
    buffer.clear();
    const bool closing = line.find("\"kind\":\"message\"") != std::string::npos;
    line.push_back('\n');
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) return 1;
    if (closing) break;
  }
  // Stay alive until the harness has read our peak memory and closes our input.
  char ignored[256];
  while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
  }
}
