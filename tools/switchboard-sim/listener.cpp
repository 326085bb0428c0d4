/*
 * Opens the listening socket, prepares the TLS context and runs the accept loop. The loop owns the
 * acceptor and starts one coroutine per connection on its own executor, so a slow client does not
 * hold up the next accept. Whether a connection speaks TLS is settled for the whole acceptor by
 * the context pointer, which must stay valid as long as its connections.
 */
#include "tools/switchboard-sim/listener.hpp"

#include <chrono>
#include <exception>

#include "tools/switchboard-sim/http_session.hpp"
#include "tools/switchboard-sim/simulation.hpp"

namespace ostrel::sim {
namespace {

// When accepting fails for want of resources (file descriptors), try again after a pause
// instead of spinning.
constexpr auto accept_retry_pause = std::chrono::milliseconds(50);

// Completion handler of the connection coroutines: an exception that escapes one is thrown again
// here and so leaves the I/O context's run().
void rethrow_failure(std::exception_ptr error) {
  if (error) std::rethrow_exception(error);
}

}  // namespace

tcp::acceptor listen_on_loopback(asio::io_context& io, std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  tcp::acceptor acceptor(io, endpoint.protocol());
  // Must be set before the bind to have any effect on it.
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  return acceptor;
}

ssl::context make_tls_context(const std::filesystem::path& cert_file,
                              const std::filesystem::path& key_file) {
  ssl::context context(ssl::context::tls_server);
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                      ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  context.use_certificate_chain_file(cert_file.string());
  // Loaded after the chain, so that OpenSSL can compare the key with the certificate and a
  // mismatch throws here.
  context.use_private_key_file(key_file.string(), ssl::context::pem);
  return context;
}

asio::awaitable<void> accept_connections(Simulation& sim, tcp::acceptor acceptor,
                                         ssl::context* tls) {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(as_result);
    // A closed acceptor ends the loop whatever the error says; other errors lead to another try.
    if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (error) {
      asio::steady_timer pause(executor, accept_retry_pause);
      co_await pause.async_wait(as_result);
      continue;
    }
    beast::error_code ignored;
    // Small frames go out at once instead of waiting to be merged. A failure here is ignored, as
    // the connection works without the option.
    socket.set_option(tcp::no_delay(true), ignored);
    if (tls != nullptr) {
      asio::co_spawn(executor, serve_tls(sim, std::move(socket), *tls), rethrow_failure);
    } else {
      asio::co_spawn(executor, serve_plain(sim, std::move(socket)), rethrow_failure);
    }
  }
}

}  // namespace ostrel::sim
