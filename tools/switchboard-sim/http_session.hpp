// One HTTP connection: reads requests one after another (keep-alive), answers each through the
// routes, and hands the connection to a stream session when an upgrade is accepted.
#pragma once

#include "tools/switchboard-sim/net.hpp"

namespace ostrel::sim {

struct Simulation;

asio::awaitable<void> serve_plain(Simulation& sim, tcp::socket socket);
asio::awaitable<void> serve_tls(Simulation& sim, tcp::socket socket, ssl::context& tls);

}  // namespace ostrel::sim
