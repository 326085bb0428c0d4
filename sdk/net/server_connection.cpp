/*
 * Builds a byte stream in layers: TCP to the target or to a proxy, TLS with the proxy if its
 * address asks for it, the CONNECT exchange, and last TLS with the target. Each layer works on the
 * stream of the one below and yields either a usable stream or a NetFailure, so the first failure
 * ends the sequence. The handshakes and the CONNECT exchange each run under a limit set as the
 * stream's deadline.
 */
#include "sdk/net/server_connection.hpp"

#include "platform/process_text.hpp"
#include "sdk/net/net_failure_of.hpp"
#include "sdk/net/peer_close.hpp"
#include "sdk/net/step_limit.hpp"
#include "sdk/net/tcp_connect.hpp"
#include "sdk/net/tls_handshake.hpp"
#include "sdk/proxy/proxy_address.hpp"
#include "sdk/proxy/proxy_answer.hpp"
#include "sdk/proxy/proxy_choice.hpp"
#include "sdk/proxy/proxy_tunnel.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/write.hpp>

#include <array>

namespace ostrel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// The TLS handshake within its limit; the failure is the handshake's own text, or that time ran
// out.
asio::awaitable<std::expected<void, NetFailure>> limited_handshake(TlsStream& stream,
                                                                   const ServerUrl& server) {
  // The deadline goes on the stream under TLS, because its reads and writes are what the handshake
  // waits for. An expiry is checked first, so it is reported as a timeout and not as the error it
  // caused.
  auto handshake = co_await limited_step(stream.next_layer(), tls_handshake_limit,
                                         "the TLS handshake", tls_handshake(stream, server));
  if (handshake.timed_out) co_return std::unexpected(timed_out_failure(*handshake.timed_out));
  co_return handshake.outcome;
}

// TLS over `transport` with the handshake done, or the handshake's failure.
asio::awaitable<std::expected<ByteStream, NetFailure>> wrap_in_tls(ByteStream transport,
                                                                   const ServerUrl& server,
                                                                   const TlsSource& tls) {
  // The transport moves into the TLS stream, so after a failed handshake it is destroyed with it
  // and cannot be used again.
  TlsStream stream(std::move(transport), tls());
  if (auto handshake = co_await limited_handshake(stream, server); !handshake) {
    co_return std::unexpected(std::move(handshake.error()));
  }
  co_return ByteStream(std::move(stream));
}

// Sends the CONNECT request, collects bytes until read_proxy_answer finds a complete answer, and
// lets judge_tunnel_answer decide on its status. It sets no time limit itself; open_tunnel does
// that.
asio::awaitable<std::expected<void, NetFailure>> exchange_connect(ByteStream& transport,
                                                                  const ServerUrl& target,
                                                                  const ProxyAddress& proxy) {
  // A hang-up gets a kind of its own; other errors keep the kind from net_failure_of and have the
  // proxy's description put before their text.
  const auto failed = [&](const boost::system::error_code& error) {
    if (is_peer_close(error)) {
      return std::unexpected(NetFailure{.kind = NetFailureKind::ProxyClosed,
                                        .text = proxy.described() + " closed the connection"});
    }
    NetFailure failure = net_failure_of(error);
    failure.text = proxy.described() + ": " + failure.text;
    return std::unexpected(std::move(failure));
  };
  const auto out_of_step = [&](std::string what) {
    return std::unexpected(
        NetFailure{.kind = NetFailureKind::ProxyNotHttp, .text = proxy.described() + what});
  };
  const auto request = tunnel_request(target, proxy);
  auto [write_error, written] = co_await http::async_write(transport, request, as_result);
  if (write_error) co_return failed(write_error);

  std::string received;
  // Each round reads everything received so far from the start: an error means it is not a usable
  // answer, an empty optional that more bytes are needed. The first round runs before any read.
  for (;;) {
    auto answer = read_proxy_answer(received);
    if (!answer) co_return out_of_step(" sent " + answer.error());
    if (*answer) {
      // The status is judged before the check for surplus bytes, so an error page sent after a
      // refusal does not hide the refusal.
      if (auto verdict = judge_tunnel_answer((*answer)->status, target, proxy); !verdict) {
        co_return verdict;
      }
      // The switchboard speaks first on no connection, so anything here is out of step.
      if (received.size() != (*answer)->length) {
        co_return out_of_step(" sent data before the tunnel was used");
      }
      co_return std::expected<void, NetFailure>{};
    }
    // A read can run past the end of the answer. With an answer of 39 bytes and 45 received, the 6
    // extra bytes would be lost with `received`, hence the size check above.
    std::array<char, 1024> chunk;
    auto [read_error, size] = co_await transport.async_read_some(asio::buffer(chunk), as_result);
    if (read_error) co_return failed(read_error);
    received.append(chunk.data(), size);
  }
}

asio::awaitable<std::expected<void, NetFailure>> open_tunnel(ByteStream& transport,
                                                             const ServerUrl& target,
                                                             const ProxyAddress& proxy) {
  // exchange_connect holds references to the stream, the target and the proxy; they stay alive
  // because the callers wait here until it ends.
  auto opened = co_await limited_step(transport, tunnel_answer_limit,
                                      proxy.described() + ": the answer to CONNECT",
                                      exchange_connect(transport, target, proxy));
  if (opened.timed_out) co_return std::unexpected(timed_out_failure(*opened.timed_out));
  co_return opened.outcome;
}

asio::awaitable<std::expected<ByteStream, NetFailure>> tunnel_through_proxy(
    const ServerUrl& target, const ProxyAddress& proxy, const TlsSource& tls) {
  auto tcp = co_await connect_tcp(proxy.server);
  if (!tcp) {
    co_return std::unexpected(
        NetFailure{.kind = NetFailureKind::ProxyUnreachable,
                   .text = "could not reach " + proxy.described() + ": " + tcp.error().text});
  }
  ByteStream to_proxy(std::move(*tcp));
  if (proxy.server.tls) {
    // The proxy's certificate is checked against the proxy's own address. TLS with the target
    // comes later, in secure_transport, and runs inside the tunnel.
    auto secured = co_await wrap_in_tls(std::move(to_proxy), proxy.server, tls);
    if (!secured) {
      // The handshake's own kind gives way to ProxyTls, so that trouble with the proxy's
      // certificate is not taken for trouble with the target's; the fact is carried over.
      co_return std::unexpected(
          NetFailure{.kind = NetFailureKind::ProxyTls,
                     .text = "TLS with " + proxy.described() + " failed: " + secured.error().text,
                     .fact = secured.error().fact});
    }
    to_proxy = std::move(*secured);
  }
  if (auto opened = co_await open_tunnel(to_proxy, target, proxy); !opened) {
    co_return std::unexpected(std::move(opened.error()));
  }
  co_return to_proxy;
}

}  // namespace

// Repeats the choice and parsing of connect_transport without connecting. For a plain target, a
// proxy address that cannot be parsed counts as no TLS, since connecting would fail before any
// handshake.
bool connection_speaks_tls(const ServerUrl& target) {
  if (target.tls) return true;
  const auto setting = choose_proxy(target, platform::environment_variable);
  if (!setting) return false;
  const auto proxy = parse_proxy_address(*setting);
  return proxy && proxy->server.tls;
}

asio::awaitable<std::expected<ByteStream, NetFailure>> connect_transport(const ServerUrl& target,
                                                                         const TlsSource& tls) {
  const auto setting = choose_proxy(target, platform::environment_variable);
  if (!setting) {
    auto tcp = co_await connect_tcp(target);
    if (!tcp) co_return std::unexpected(std::move(tcp.error()));
    co_return ByteStream(std::move(*tcp));
  }
  const auto proxy = parse_proxy_address(*setting);
  // A bad proxy setting ends the attempt. Falling back to a direct connection would bypass the
  // proxy without anyone noticing.
  if (!proxy) co_return std::unexpected(proxy.error());
  co_return co_await tunnel_through_proxy(target, *proxy, tls);
}

asio::awaitable<std::expected<ByteStream, NetFailure>> secure_transport(ByteStream transport,
                                                                        const ServerUrl& target,
                                                                        const TlsSource& tls) {
  if (!target.tls) co_return transport;
  co_return co_await wrap_in_tls(std::move(transport), target, tls);
}

asio::awaitable<std::expected<ByteStream, NetFailure>> connect_server(const ServerUrl& target,
                                                                      const TlsSource& tls) {
  auto transport = co_await connect_transport(target, tls);
  if (!transport) co_return std::unexpected(std::move(transport.error()));
  co_return co_await secure_transport(std::move(*transport), target, tls);
}

}  // namespace ostrel
