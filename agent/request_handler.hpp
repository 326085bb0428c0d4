// The methods the program offers, each answered with a result or a failure.
#pragma once

#include "agent/agent_state.hpp"
#include "agent/failure.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string_view>

namespace ostrel {

inline constexpr std::int64_t method_not_offered = -32601;
inline constexpr std::int64_t request_failed = -32603;
inline constexpr std::int64_t authentication_required = -32000;

using RequestHandler = boost::asio::awaitable<std::expected<Json, Failure>> (*)(AgentState& state,
                                                                                const Json& params);

// Reads the settings unless they were read before, and prepares the first sign-in with them.
void read_settings_once(AgentState& state);

// The method's handler; nothing when the method is not offered ("authenticate" is, once the
// editor has said it can run the sign-in in a terminal).
RequestHandler handler_for(std::string_view method, const AgentState& state);

// The error code for a request's failure: "authentication required" where signing in is what
// helps and the editor can offer it, else the general one.
std::int64_t failure_code(std::string_view method, const Failure& failure, const AgentState& state);

}  // namespace ostrel
