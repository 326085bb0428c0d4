// One open event stream: accepts the upgrade, then sends what its outbox holds (hello, replay,
// live events, raw messages, pings, a close or a drop) while reading until the client goes.
#pragma once

#include "tools/switchboard-sim/net.hpp"
#include "tools/switchboard-sim/routes.hpp"

namespace ostrel::sim {

struct Simulation;

using UpgradeRequest = http::request<http::string_body>;

asio::awaitable<void> run_stream_session(Simulation& sim, ServerWebSocket& ws,
                                         const UpgradeRequest& upgrade, StreamStart start);

}  // namespace ostrel::sim
