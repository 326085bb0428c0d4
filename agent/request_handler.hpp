// The four methods the program offers, each answered with a result or a failure.
#pragma once

#include "agent/agent_state.hpp"
#include "agent/failure.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

namespace ostrel {

bool is_offered(const std::string& method);

boost::asio::awaitable<std::expected<Json, Failure>> handle_request(const std::string& method,
                                                                    const Json& params,
                                                                    AgentState& state);

}  // namespace ostrel
