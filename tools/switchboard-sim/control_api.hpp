// The control API under /_sim/: tests and benchmarks shape what the switchboard does next
// (queued answers, frames pushed, streams dropped or closed, refused upgrades, "hello", tokens,
// actors, runners, the agents' script) and read what it received. No token is asked for: the
// server listens on the loopback interface only.
#pragma once

#include <string_view>

#include "tools/switchboard-sim/http_exchange.hpp"

namespace ostrel::sim {

struct Simulation;

// `body` is the request's JSON body, null when it had none.
HttpReply answer_control(Simulation& sim, std::string_view method, std::string_view path,
                         const Json& body);

}  // namespace ostrel::sim
