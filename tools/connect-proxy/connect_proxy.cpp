/*
 * Accepts connections and gives each a coroutine that does the TLS handshake if there is one,
 * reads a single request, checks it, connects to the target and then copies bytes both ways until
 * either side ends. The coroutines share one thread, while the log is also read from callers'
 * threads, hence the mutex. A request is logged once its status is settled and before the answer
 * is written, so a client holding its answer can rely on the record being there.
 */
#include "tools/connect-proxy/connect_proxy.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <expected>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "tools/common/server_thread.hpp"
#include "tools/switchboard-sim/listener.hpp"
#include "tools/switchboard-sim/net.hpp"

namespace ostrel::proxy {

using namespace ostrel::sim;  // the Asio and Beast vocabulary and the loopback listener

// Enough to hold a TLS handshake and a request or two: what a test looks for.
constexpr std::size_t captured_limit = 64 * 1024;

// The state one proxy's coroutines share. The options, TLS context and port are set before the
// thread starts and not replaced afterwards, so they are read without the lock; the log changes
// while the thread runs and is touched only under the mutex.
struct ConnectProxy::Server {
  // Declared before the thread, so that the coroutines its I/O context destroys can still reach
  // them.
  ProxyOptions options;
  std::optional<ssl::context> tls;
  mutable std::mutex mutex;
  std::vector<ProxyRecord> log;
  tools::ServerThread thread;
  std::uint16_t port = 0;

  // The callback runs before the lock is taken, so it may call log() or tunnels() without
  // deadlock, though its own record is not in there yet. The index returned stays valid because
  // the log only grows; a reference would not, since push_back can move the records.
  std::size_t keep(ProxyRecord record) {
    if (options.on_request) options.on_request(record);
    std::lock_guard lock(mutex);
    log.push_back(std::move(record));
    return log.size() - 1;
  }

  // Appends only what still fits: with 65,000 bytes kept, a chunk of 1,000 adds its first 536, and
  // later chunks add nothing.
  void capture(std::size_t index, std::string_view bytes) {
    std::lock_guard lock(mutex);
    std::string& kept = log[index].client_bytes;
    kept.append(bytes.substr(0, captured_limit - std::min(captured_limit, kept.size())));
  }
};

namespace {

using Server = ConnectProxy::Server;
using namespace asio::experimental::awaitable_operators;

// Gives the decoded credentials, or an empty string when the scheme differs or the Base64 is
// malformed. The length must be a multiple of four because each four characters decode to three
// bytes, which also sizes the output.
std::string decoded_basic(std::string_view header) {
  constexpr std::string_view scheme = "Basic ";
  if (!header.starts_with(scheme)) return {};
  header.remove_prefix(scheme.size());
  if (header.empty() || header.size() % 4 != 0) return {};
  std::string out(header.size() / 4 * 3, '\0');
  const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                   reinterpret_cast<const unsigned char*>(header.data()),
                                   static_cast<int>(header.size()));
  if (size < 0) return {};
  // The decoder counts padding as zero bytes.
  const auto last = header.find_last_not_of('=');
  // Eight characters ending in two '=' decode to 6 bytes, of which 6 - 2 = 4 are real. Without the
  // cut, the trailing zero bytes would make the comparison with the wanted credentials fail.
  const auto padding = last == std::string_view::npos ? header.size() : header.size() - last - 1;
  if (padding > 2) return {};
  out.resize(static_cast<std::size_t>(size) - padding);
  return out;
}

// The connection to the target, or the status that tells the client why there is none.
asio::awaitable<std::expected<beast::tcp_stream, unsigned>> connect_upstream(
    Server& server, std::string_view target) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:443" gives
  // "[::1]" and "443", and the brackets then come off for the resolver.
  const auto colon = target.rfind(':');
  if (colon == std::string_view::npos) co_return std::unexpected(400u);
  std::string host(target.substr(0, colon));
  const std::string port(target.substr(colon + 1));
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (const auto mapped = server.options.hosts.find(host); mapped != server.options.hosts.end()) {
    host = mapped->second;
  }
  const auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  auto [resolve_error, resolved] = co_await resolver.async_resolve(host, port, as_result);
  if (resolve_error) co_return std::unexpected(502u);
  std::vector<tcp::endpoint> loopback;
  for (const auto& entry : resolved) {
    if (entry.endpoint().address().is_loopback()) loopback.push_back(entry.endpoint());
  }
  if (loopback.empty()) co_return std::unexpected(403u);
  beast::tcp_stream stream(executor);
  auto [connect_error, endpoint] = co_await stream.async_connect(loopback, as_result);
  if (connect_error) co_return std::unexpected(502u);
  co_return std::move(stream);
}

// Copies one direction, a chunk at a time. The next read waits for the write to finish, so a slow
// receiver holds back the sender instead of filling memory. Bytes that arrive together with a read
// error are still passed on before the loop ends.
asio::awaitable<void> pump(ByteStream& from, ByteStream& to,
                           std::function<void(std::string_view)> seen,
                           std::function<void()> close_both) {
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    auto [read_error, size] = co_await from.async_read_some(asio::buffer(chunk), as_result);
    if (size > 0) {
      seen(std::string_view(chunk.data(), size));
      auto [write_error, written] =
          co_await asio::async_write(to, asio::buffer(chunk.data(), size), as_result);
      if (write_error) break;
    }
    if (read_error) break;
  }
  // The other direction is waiting on a read; closing ends it too.
  close_both();
}

asio::awaitable<void> relay(Server& server, ByteStream& client, ByteStream& upstream,
                            beast::flat_buffer& early, std::size_t index) {
  const auto seen = [&server, index](std::string_view bytes) { server.capture(index, bytes); };
  // Reading the request may have pulled in bytes that follow its head. They belong to the tunnel
  // and must go out before the pumps start, or they would be lost or arrive out of order.
  if (early.size() > 0) {
    const std::string bytes = beast::buffers_to_string(early.data());
    seen(bytes);
    co_await asio::async_write(upstream, asio::buffer(bytes), as_result);
  }
  // Both pumps call this as they end, so the second call meets closed sockets; its errors are
  // ignored.
  const auto close_both = [&] {
    beast::error_code ignored;
    client.tcp().socket().close(ignored);
    upstream.tcp().socket().close(ignored);
  };
  // Waits for both pumps, which keeps the streams and the lambda's captures alive while either
  // still uses them. Only bytes from the client are captured.
  co_await (pump(client, upstream, seen, close_both) &&
            pump(
                upstream, client, [](std::string_view) {}, close_both));
}

asio::awaitable<void> serve(Server& server, ByteStream& client) {
  beast::flat_buffer buffer;
  http::request_parser<http::empty_body> parser;
  auto [read_error, size] = co_await http::async_read(client, buffer, parser, as_result);
  if (read_error) co_return;
  const auto& request = parser.get();

  ProxyRecord record;
  record.request_line =
      std::string(request.method_string()) + " " + std::string(request.target()) + " HTTP/1.1";
  for (const auto& field : request) {
    const bool secret = field.name() == http::field::proxy_authorization;
    record.headers.emplace_back(std::string(field.name_string()),
                                secret ? "(not kept)" : std::string(field.value()));
  }

  // The timer never expires, so this coroutine stays suspended and its caller keeps the client's
  // stream open until the I/O context is destroyed.
  if (!server.options.answers) {
    server.keep(std::move(record));
    asio::steady_timer never(co_await asio::this_coro::executor,
                             asio::steady_timer::time_point::max());
    co_await never.async_wait(as_result);
    co_return;
  }

  const auto& wanted = server.options.credentials;
  // The first failing check decides: a refused target asked for without the right credentials gets
  // 407, not 403. Zero means no refusal so far.
  unsigned refusal = 0;
  if (request.method() != http::verb::connect) {
    refusal = 405;
  } else if (wanted && decoded_basic(request[http::field::proxy_authorization]) != *wanted) {
    refusal = 407;
  } else if (server.options.refused.contains(std::string(request.target()))) {
    refusal = 403;
  }
  // No co_await inside a conditional expression: g++ 12 destroys its temporaries twice.
  unsigned status = refusal;
  std::optional<ByteStream> upstream;
  // The target is connected before anything is answered, so 200 is sent only when there is a
  // tunnel to use; a failure supplies its own status, such as 502.
  if (status == 0) {
    auto connected = co_await connect_upstream(server, request.target());
    status = connected ? 200 : connected.error();
    if (connected) upstream.emplace(std::move(*connected));
  }
  record.status = status;

  http::response<http::empty_body> answer{static_cast<http::status>(status), 11};
  if (status != 200) {
    if (status == 407) answer.set(http::field::proxy_authenticate, "Basic realm=\"proxy\"");
    answer.set(http::field::connection, "close");
    answer.content_length(0);
    server.keep(std::move(record));
    co_await http::async_write(client, answer, as_result);
    co_return;
  }
  answer.reason("Connection established");
  const std::size_t index = server.keep(std::move(record));
  // These bytes go out exactly as given, past Beast's serializer, and the relay starts after them
  // whatever they say.
  if (server.options.tunnel_head) {
    auto [write_error, written] =
        co_await asio::async_write(client, asio::buffer(*server.options.tunnel_head), as_result);
    if (write_error) co_return;
  } else {
    // The answer to CONNECT has no body and no length: the tunnel follows it.
    http::response_serializer<http::empty_body> serializer(answer);
    auto [write_error, written] = co_await http::async_write_header(client, serializer, as_result);
    if (write_error) co_return;
  }
  co_await relay(server, client, *upstream, buffer, index);
}

// Owns the client's stream for the whole connection, so returning from here drops it. A failed TLS
// handshake leaves no log record, since no request was read.
asio::awaitable<void> serve_connection(Server& server, tcp::socket socket) {
  ByteStream stream{beast::tcp_stream(std::move(socket))};
  if (!server.tls) {
    co_await serve(server, stream);
    co_return;
  }
  ostrel::TlsStream tls_stream(std::move(stream), *server.tls);
  auto [error] = co_await tls_stream.async_handshake(ssl::stream_base::server, as_result);
  if (error) co_return;
  ByteStream secured(std::move(tls_stream));
  co_await serve(server, secured);
}

asio::awaitable<void> accept_connections(Server& server, tcp::acceptor acceptor) {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(as_result);
    if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (error) {
      // Out of descriptors, say: pause instead of spinning.
      asio::steady_timer pause(executor, std::chrono::milliseconds(50));
      co_await pause.async_wait(as_result);
      continue;
    }
    // Detached, so a slow or held client does not keep the loop from accepting the next one.
    asio::co_spawn(executor, serve_connection(server, std::move(socket)), asio::detached);
  }
}

}  // namespace

// The thread starts last, once the options, TLS context, acceptor and port are in place, so no
// coroutine sees them half set. If a step before that throws, there is no thread to stop. The port
// is read back from the acceptor because an option of 0 lets the system choose it.
ConnectProxy::ConnectProxy(ProxyOptions options) : server_(std::make_unique<Server>()) {
  if (options.cert_file.has_value() != options.key_file.has_value()) {
    throw std::invalid_argument("a TLS certificate file and key file go together");
  }
  Server& server = *server_;
  server.options = std::move(options);
  if (server.options.cert_file) {
    server.tls.emplace(make_tls_context(*server.options.cert_file, *server.options.key_file));
  }
  tcp::acceptor acceptor = listen_on_loopback(server.thread.io(), server.options.port);
  server.port = acceptor.local_endpoint().port();
  asio::co_spawn(server.thread.io(), accept_connections(server, std::move(acceptor)),
                 asio::detached);
  server.thread.start();
}

// Defined here because the unique_ptr needs the complete Server to delete it. The thread member is
// destroyed before the log, mutex and options declared above it.
ConnectProxy::~ConnectProxy() = default;

std::uint16_t ConnectProxy::port() const { return server_->port; }

std::string ConnectProxy::address() const {
  return (server_->tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port());
}

std::vector<ProxyRecord> ConnectProxy::log() const {
  std::lock_guard lock(server_->mutex);
  return server_->log;
}

// Counts closed tunnels too, as records are never removed.
std::size_t ConnectProxy::tunnels() const {
  std::lock_guard lock(server_->mutex);
  return static_cast<std::size_t>(
      std::ranges::count_if(server_->log, [](const ProxyRecord& r) { return r.status == 200; }));
}

}  // namespace ostrel::proxy
