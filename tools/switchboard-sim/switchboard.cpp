/*
 * Runs the simulated server on a thread of its own and lets other threads call into it. The
 * constructor prepares the TLS context, the simulation and the listening socket before it starts
 * that thread, so setup errors reach the caller. From then on control() posts its work to the
 * thread and blocks for the answer.
 */
#include "tools/switchboard-sim/switchboard.hpp"

#include <exception>
#include <stdexcept>

#include "tools/common/server_thread.hpp"
#include "tools/switchboard-sim/control_api.hpp"
#include "tools/switchboard-sim/listener.hpp"
#include "tools/switchboard-sim/net.hpp"
#include "tools/switchboard-sim/simulation.hpp"

namespace ostrel::sim {

struct Switchboard::Server {
  // Declared before the thread, so that they outlive the coroutines still suspended
  // (connections, streams, scripts), which refer to both.
  std::optional<ssl::context> tls;
  // Empty until the constructor can pass it the executor of the thread's io_context, which is
  // built after this member.
  std::optional<Simulation> sim;
  tools::ServerThread thread;
  std::uint16_t port = 0;
};

Switchboard::Switchboard(Options options) : server_(std::make_unique<Server>()) {
  if (options.cert_file.has_value() != options.key_file.has_value()) {
    throw std::invalid_argument("a TLS certificate file and key file go together");
  }
  Server& server = *server_;
  if (options.cert_file)
    server.tls.emplace(make_tls_context(*options.cert_file, *options.key_file));
  asio::io_context& io = server.thread.io();
  server.sim.emplace(io.get_executor(), options.frame_delay);
  tcp::acceptor acceptor = listen_on_loopback(io, options.port);
  // Read back from the bound socket, since option 0 leaves the choice to the system.
  server.port = acceptor.local_endpoint().port();
  asio::co_spawn(
      io, accept_connections(*server.sim, std::move(acceptor), server.tls ? &*server.tls : nullptr),
      [](std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
      });
  server.thread.start();
}

Switchboard::~Switchboard() = default;

std::uint16_t Switchboard::port() const { return server_->port; }

std::string Switchboard::base_url() const {
  return (server_->tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port());
}

nlohmann::json Switchboard::control(std::string_view method, std::string_view path,
                                    nlohmann::json body) {
  Simulation& sim = *server_->sim;
  // The captured references stay valid because get() blocks until the lambda has run; it also
  // rethrows what the lambda throws. Calling this on the server thread would deadlock.
  auto answer =
      asio::post(server_->thread.io(),
                 asio::use_future([&] { return answer_control(sim, method, path, body); }))
          .get();
  auto json = parse_json_text(answer.body).value_or(nullptr);
  if (answer.status >= 400) {
    throw std::invalid_argument(
        std::string(method) + " " + std::string(path) + ": " +
        (json.is_object() ? json.value("error", answer.body) : answer.body));
  }
  return json;
}

}  // namespace ostrel::sim
