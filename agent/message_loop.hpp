// The main task's loop: one editor message at a time, exactly one answer per request.
#pragma once

#include "agent/agent_state.hpp"
#include "agent/failure.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace ostrel {

// The error message the editor sees for a failed request.
std::string error_message(const Failure& failure, const std::string& token_advice);

// Takes one message and answers it if it is a request.
boost::asio::awaitable<void> handle_message(AgentState& state, const Json& message);

// Runs until input has ended and the backlog is worked off.
boost::asio::awaitable<void> run_message_loop(AgentState& state);

}  // namespace ostrel
