// The failure of every switchboard client operation, and the text a person reads for it.
#pragma once

#include "sdk/text/json_text.hpp"

#include <cstdint>
#include <string>

namespace ostrel {

struct SwitchboardError {
  enum class Kind { Refused, Status, Transport, Stream };
  Kind kind;
  std::uint16_t status = 0;  // Status only
  // Refused/Status: the switchboard's "error" text; Transport/Stream: the cause.
  std::string detail{};
  std::string text() const;
};

// The switchboard's reason in an answer body: its member "error" when that is a string, else
// the empty text.
std::string error_text(const Json& body);

}  // namespace ostrel
