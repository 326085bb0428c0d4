// Which texts may travel as an HTTP header value.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include <string_view>

namespace ostrel {

// False for control characters (tab aside) and DEL: such a value could end the header line
// early and smuggle in other headers, so it is refused before anything is sent.
bool is_valid_header_value(std::string_view value);

// The longest header value the HTTP library can hold; a longer one cannot be sent at all.
inline constexpr std::size_t max_header_value = 65533;

// The authorization header's value for `token`, or why it cannot be sent.
std::expected<std::string, std::string> bearer_authorization(std::string_view token);

}  // namespace ostrel
