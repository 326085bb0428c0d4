// One item handed from the event stream task to the prompt turn.
#pragma once

#include "sdk/lib/json_text.hpp"

#include <string>
#include <variant>

namespace ostrel {

// The switchboard refused the token on the stream; its own reason, possibly empty.
struct StreamRefusal {
  std::string text;
};

// A whole frame, every member kept, or a refusal.
using StreamEvent = std::variant<Json, StreamRefusal>;

}  // namespace ostrel
