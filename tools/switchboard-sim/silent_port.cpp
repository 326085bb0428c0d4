#include "tools/switchboard-sim/silent_port.hpp"

#include <vector>

#include "tools/switchboard-sim/net.hpp"

namespace ostrel::sim {

// Nothing here ever runs on the I/O context: the kernel alone completes (or refuses to
// complete) the connections, and nobody ever reads them.
struct SilentPort::Sockets {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::vector<tcp::socket> fillers;
};

SilentPort::SilentPort(Mode mode) : sockets_(std::make_unique<Sockets>()) {
  auto& acceptor = sockets_->acceptor;
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  acceptor.open(loopback.protocol());
  acceptor.bind(loopback);
  if (mode == Mode::Holds) {
    // Connections wait in the queue, never accepted, so never read or answered.
    acceptor.listen();
    return;
  }
  // A queue of one, filled by a connection of our own: the kernel drops every later SYN, so a
  // client's connect neither completes nor fails.
  acceptor.listen(0);
  sockets_->fillers.emplace_back(sockets_->io).connect(acceptor.local_endpoint());
}

SilentPort::~SilentPort() = default;

std::uint16_t SilentPort::port() const { return sockets_->acceptor.local_endpoint().port(); }

}  // namespace ostrel::sim
