// The person's token as `--setup` takes it: typed without echo in a terminal, else the first line
// of standard input. Read in blocks up to a limit, and checked before anything is sent with it:
// a token is sent as a header value and saved in a JSON file, so it must be UTF-8 text that a
// header can carry.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Why `token` cannot be used as a person's token; nothing when it can.
std::optional<std::string> unusable_token(std::string_view token);

// The token read as above (the question asked first in a terminal), or the text of what is
// wrong with it. Nothing is sent anywhere.
std::expected<std::string, std::string> read_setup_token(bool terminal);

}  // namespace ostrel
