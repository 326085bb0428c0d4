// The answer to "initialize": who we are and what a prompt may hold. Fixed, whatever the editor
// says.
#pragma once

#include "sdk/lib/json_text.hpp"

namespace ostrel {

inline constexpr const char* program_version = "0.2.4";

Json initialize_result();

}  // namespace ostrel
