// A prompt's content blocks as the one text the switchboard takes.
#pragma once

#include "sdk/text/json_text.hpp"

#include <string>

namespace ostrel {

std::string prompt_text(const Json& prompt);

}  // namespace ostrel
