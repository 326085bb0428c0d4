// The note shown while the agent's runner is away.
#pragma once

#include "sdk/switchboard/switchboard_types.hpp"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// A note when the agent's runner is among the runners and not here.
std::optional<std::string> waiting_note(const DirectoryEntry& agent,
                                        const std::vector<Runner>& runners);

}  // namespace ostrel
