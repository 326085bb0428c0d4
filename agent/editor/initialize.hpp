// The answer to "initialize": who we are, what a prompt may hold, and, for an editor that can
// run our program in a terminal, the sign-in it can offer.
#pragma once

#include "sdk/text/json_text.hpp"

#include <optional>
#include <string_view>

namespace ostrel {

// The build's project version.
extern const char* const program_version;

// The id of the one sign-in method: `ostrel-acp --setup` run in the editor's terminal.
inline constexpr std::string_view terminal_sign_in_id = "ostrel-setup";

// Whether the editor says it can run the agent's own program in a terminal: the protocol's
// clientCapabilities.auth.terminal, or the older clientCapabilities._meta["terminal-auth"].
bool announces_terminal_sign_in(const Json& params);

// With `sign_in_program` (this program's absolute path) the terminal sign-in is offered;
// without it the answer offers none.
Json initialize_result(std::optional<std::string_view> sign_in_program = std::nullopt);

}  // namespace ostrel
