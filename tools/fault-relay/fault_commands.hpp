// The relay's command lines, as a person types them at its prompt or a script sends them:
//   to-server|to-client|both KEY=N ...   latency, jitter, stall (ms); bandwidth (bytes a second);
//                                        stall-after, reset-after, half-close-after (bytes); slice
//   connection normal|never-read|close-on-accept
//   clear                                 no faults at all
#pragma once

#include "tools/fault-relay/fault_plan.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace ostrel::relay {

// `current` changed as `line` says, or why the line is not a command.
std::expected<ConnectionFaults, std::string> apply_command(ConnectionFaults current,
                                                           std::string_view line);

}  // namespace ostrel::relay
