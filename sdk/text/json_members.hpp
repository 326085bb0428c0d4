// Lenient member reads: a missing member, or one of another type, counts as absent.
#pragma once

#include "sdk/text/json_text.hpp"

#include <optional>
#include <string>

namespace ostrel {

// The member's value; null when `object` is no object or lacks it.
const Json& member_or_null(const Json& object, const char* key);

// The member when it is a string.
std::optional<std::string> string_member(const Json& object, const char* key);

}  // namespace ostrel
