// The floors of the event relay: a bare Beast WebSocket client that opens the stream, posts one
// prompt, and writes every frame it reads as one line to standard output until the closing
// message. With `two-thread`, the program's own shape: a thread reads the stream and hands each
// frame to the main thread, which writes what is queued in one write and sleeps while nothing
// is (the reader wakes it only then).
// Usage: relay-floor PORT TOKEN KEY [two-thread]   (KEY: the idempotency key, one per run)
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

bool is_closing(const std::string& line) {
  return line.find("\"kind\":\"message\"") != std::string::npos;
}

bool write_out(const std::string& text) {
  return ::write(STDOUT_FILENO, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool relay_on_one_thread(websocket::stream<beast::tcp_stream>& ws) {
  beast::flat_buffer buffer;
  for (;;) {
    ws.read(buffer);
    std::string line = beast::buffers_to_string(buffer.data());
    buffer.clear();
    const bool closing = is_closing(line);
    line.push_back('\n');
    if (!write_out(line)) return false;
    if (closing) return true;
  }
}

// Lines handed from the reader to the writer; the reader signals only a writer that sleeps.
struct HandOver {
  std::mutex mutex;
  std::condition_variable ready;
  std::string lines;  // guarded by `mutex`
  bool ended = false;
  bool writer_sleeps = false;
};

bool relay_on_two_threads(websocket::stream<beast::tcp_stream>& ws) {
  HandOver hand_over;
  std::thread reader([&] {
    beast::flat_buffer buffer;
    for (bool closing = false; !closing;) {
      ws.read(buffer);
      std::string line = beast::buffers_to_string(buffer.data());
      buffer.clear();
      closing = is_closing(line);
      line.push_back('\n');
      bool wake = false;
      {
        const std::lock_guard lock(hand_over.mutex);
        hand_over.lines += line;
        hand_over.ended = closing;
        wake = hand_over.writer_sleeps;
        hand_over.writer_sleeps = false;
      }
      if (wake) hand_over.ready.notify_one();
    }
  });
  std::string taken;
  bool ok = true;
  for (bool ended = false; !ended;) {
    {
      std::unique_lock lock(hand_over.mutex);
      while (hand_over.lines.empty() && !hand_over.ended) {
        hand_over.writer_sleeps = true;
        hand_over.ready.wait(lock);
      }
      taken.swap(hand_over.lines);
      ended = hand_over.ended;
    }
    ok = ok && write_out(taken);
    taken.clear();
  }
  reader.join();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "two-thread")) {
    std::fprintf(stderr, "usage: relay-floor PORT TOKEN KEY [two-thread]\n");
    return 2;
  }
  const std::string port = argv[1];
  const std::string authorization = std::string("Bearer ") + argv[2];
  asio::io_context context;
  asio::ip::tcp::resolver resolver(context);
  const auto endpoints = resolver.resolve("127.0.0.1", port);

  websocket::stream<beast::tcp_stream> ws(context);
  beast::get_lowest_layer(ws).connect(endpoints);
  ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& request) {
    request.set(http::field::authorization, authorization);
  }));
  ws.handshake("127.0.0.1:" + port, "/v1/stream");
  beast::flat_buffer hello;
  ws.read(hello);

  beast::tcp_stream rest(context);
  rest.connect(endpoints);
  http::request<http::string_body> post(http::verb::post, "/v1/messages", 11);
  post.set(http::field::host, "127.0.0.1:" + port);
  post.set(http::field::authorization, authorization);
  post.set(http::field::content_type, "application/json");
  post.body() =
      std::string(R"({"idempotency_key":")") + argv[3] + R"(","text":"bench","to":["a-scribe"]})";
  post.prepare_payload();
  http::write(rest, post);
  beast::flat_buffer rest_buffer;
  http::response<http::string_body> answer;
  http::read(rest, rest_buffer, answer);

  const bool relayed = argc == 5 ? relay_on_two_threads(ws) : relay_on_one_thread(ws);
  if (!relayed) return 1;
  // Stay alive until the harness has read our peak memory and closes our input.
  char ignored[256];
  while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
  }
}
