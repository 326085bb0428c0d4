// Publicly trusted server-authentication roots, compiled in from the Mozilla root set when
// the program is built; trusted only when the system offers no usable roots of its own.
#pragma once

#include <span>
#include <string_view>

namespace ostrel {

// One PEM certificate per entry, in the order of their file names.
std::span<const std::string_view> fallback_roots();

}  // namespace ostrel
