// The session option "agent": which of the organisation's agents a chat talks to.
#pragma once

#include "agent/directory.hpp"
#include "agent/failure.hpp"
#include "agent/session/sessions.hpp"

#include <expected>

namespace ostrel {

// The option array for a session: always one element, the agent option.
Json config_options(const Directory& directory, const Session& session);

// session/set_config_option once the session is found: checks the request, updates the session
// and returns {"configOptions": ...}.
std::expected<Json, Failure> set_agent_option(const Directory& directory, Session& session,
                                              const Json& params);

}  // namespace ostrel
