// The methods the program offers, each answered with a result or a failure.
#pragma once

#include "agent/agent_state.hpp"
#include "agent/failure.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace ostrel {

inline constexpr std::int64_t method_not_offered = -32601;
inline constexpr std::int64_t request_failed = -32603;
inline constexpr std::int64_t authentication_required = -32000;

// The four methods, and "authenticate" once the editor has said it can run the sign-in.
bool is_offered(const std::string& method, const AgentState& state);

// The error code for a request's failure: "authentication required" where signing in is what
// helps and the editor can offer it, else the general one.
std::int64_t failure_code(const std::string& method, const Failure& failure,
                          const AgentState& state);

boost::asio::awaitable<std::expected<Json, Failure>> handle_request(const std::string& method,
                                                                    const Json& params,
                                                                    AgentState& state);

}  // namespace ostrel
