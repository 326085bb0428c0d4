// The event stream's address, derived from the switchboard's base address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// An http or https scheme (in any case) becomes ws or wss; without one, the first "http"
// becomes "ws", then "/v1/stream" and, when resuming,
// "?after=N".
std::string stream_address(std::string_view base_url, std::optional<std::int64_t> after);

}  // namespace ostrel
