// Which texts may travel as an HTTP header value.
#pragma once

#include <string_view>

namespace ostrel {

// False for control characters (tab aside) and DEL: such a value could end the header line
// early and smuggle in other headers, so it is refused before anything is sent.
bool is_valid_header_value(std::string_view value);

}  // namespace ostrel
