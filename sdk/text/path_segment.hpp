// Received ids put into request paths: one percent-encoded segment, so no id can reach
// another resource.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Keeps the unreserved characters (letters, digits, "-", ".", "_", "~"); encodes every other
// byte, and the dots of a segment that is only "." or "..".
std::string path_segment(std::string_view text);

}  // namespace ostrel
