// What the server answers to each request: the control API under /_sim/, the switchboard API
// under /v1/ (logged; queued answers first, then the token check), 404 for anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "tools/switchboard-sim/http_exchange.hpp"

namespace ostrel::sim {

struct Simulation;

HttpReply answer_request(Simulation& sim, const HttpRequest& request);

// A stream upgrade that was accepted, resuming after `after` when given.
struct StreamStart {
  std::optional<std::int64_t> after;
};

// A WebSocket upgrade request: the stream starts, or an HTTP answer refuses it. Upgrades of
// other paths are answered like any other request.
std::variant<StreamStart, HttpReply> answer_upgrade(Simulation& sim, const HttpRequest& request);

}  // namespace ostrel::sim
