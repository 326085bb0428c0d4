#include "tools/switchboard-sim/switchboard.hpp"

#include <exception>
#include <stdexcept>
#include <thread>

#include "tools/switchboard-sim/control_api.hpp"
#include "tools/switchboard-sim/listener.hpp"
#include "tools/switchboard-sim/net.hpp"
#include "tools/switchboard-sim/simulation.hpp"

namespace ostrel::sim {

struct Switchboard::Server {
  // Declared in this order so that the simulation and the TLS context outlive the I/O context:
  // destroying it destroys the coroutines still suspended (connections, streams, scripts),
  // which refer to both.
  std::optional<ssl::context> tls;
  std::optional<Simulation> sim;
  std::optional<asio::io_context> io;
  std::uint16_t port = 0;
  std::thread thread;
};

Switchboard::Switchboard(Options options) : server_(std::make_unique<Server>()) {
  if (options.cert_file.has_value() != options.key_file.has_value()) {
    throw std::invalid_argument("a TLS certificate file and key file go together");
  }
  Server& server = *server_;
  if (options.cert_file)
    server.tls.emplace(make_tls_context(*options.cert_file, *options.key_file));
  server.io.emplace(1);
  server.sim.emplace(server.io->get_executor(), options.frame_delay);
  tcp::acceptor acceptor = listen_on_loopback(*server.io, options.port);
  server.port = acceptor.local_endpoint().port();
  asio::co_spawn(
      *server.io,
      accept_connections(*server.sim, std::move(acceptor), server.tls ? &*server.tls : nullptr),
      [](std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
      });
  server.thread = std::thread([&io = *server.io] {
    const auto work = asio::make_work_guard(io);
    io.run();
  });
}

Switchboard::~Switchboard() {
  server_->io->stop();
  server_->thread.join();
}

std::uint16_t Switchboard::port() const { return server_->port; }

std::string Switchboard::base_url() const {
  return (server_->tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port());
}

nlohmann::json Switchboard::control(std::string_view method, std::string_view path,
                                    nlohmann::json body) {
  Simulation& sim = *server_->sim;
  auto answer = asio::post(*server_->io, asio::use_future([&] {
                  return answer_control(sim, method, path, body);
                })).get();
  auto json = parse_json_text(answer.body).value_or(nullptr);
  if (answer.status >= 400) {
    throw std::invalid_argument(
        std::string(method) + " " + std::string(path) + ": " +
        (json.is_object() ? json.value("error", answer.body) : answer.body));
  }
  return json;
}

}  // namespace ostrel::sim
