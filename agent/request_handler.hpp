// The four methods the program offers, each answered with a result or a failure.
#pragma once

#include "agent/agent_state.hpp"
#include "agent/failure.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string_view>

namespace ostrel {

using RequestHandler = boost::asio::awaitable<std::expected<Json, Failure>> (*)(AgentState& state,
                                                                                const Json& params);

// The method's handler; nothing when the method is not offered.
RequestHandler handler_for(std::string_view method);

}  // namespace ostrel
