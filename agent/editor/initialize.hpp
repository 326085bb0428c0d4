// The answer to "initialize": who we are and what a prompt may hold. Fixed, whatever the editor
// says.
#pragma once

#include "sdk/text/json_text.hpp"

namespace ostrel {

// The build's project version.
extern const char* const program_version;

Json initialize_result();

}  // namespace ostrel
