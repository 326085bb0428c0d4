// The main task's loop: one editor message at a time, exactly one answer per request.
#pragma once

#include "agent/agent_state.hpp"

#include <boost/asio/awaitable.hpp>

namespace ostrel {

// Takes one message and answers it if it is a request.
boost::asio::awaitable<void> handle_message(AgentState& state, const Json& message);

// Runs until input has ended and the backlog is worked off.
boost::asio::awaitable<void> run_message_loop(AgentState& state);

}  // namespace ostrel
