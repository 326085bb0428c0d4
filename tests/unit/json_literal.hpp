// A JSON text written in a test, parsed: tables of cases give their inputs and answers as text.
#pragma once

#include "sdk/text/json_text.hpp"

namespace ostrel::test {

inline Json json(const char* text) { return *parse_json_text(text); }

}  // namespace ostrel::test
