// The note shown while the agent's runner is away.
#pragma once

#include "agent/directory.hpp"

#include <optional>
#include <string>

namespace ostrel {

// From the answer of GET /v1/runners: a note when the agent's runner is there and not here.
std::optional<std::string> waiting_note(const DirectoryEntry& agent, const Json& runners_answer);

}  // namespace ostrel
