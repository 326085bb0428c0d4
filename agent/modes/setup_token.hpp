// The person's token as `--setup` takes it: typed without echo in a terminal, else OSTREL_TOKEN or
// the first line of standard input; the spaces around a pasted token dropped. Read in blocks up to
// a limit, and checked before anything is sent with it: a token is sent as a header value and saved
// in a JSON file, so it must be UTF-8 text that a header can carry.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Why `token` cannot be used as a person's token; nothing when it can.
std::optional<std::string> unusable_token(std::string_view token);

// Where a person's token comes from, said once where it is asked for.
inline constexpr std::string_view token_origin =
    "your switchboard issues your person token (whoever runs it gives it to you; `ostrel rotate` "
    "on its command line makes a new one while the old one still works)";

// The token read as above (the question asked first in a terminal; `variable` is OSTREL_TOKEN's
// value, used when standard input is not one), or the text of what is wrong with it. Nothing is
// sent anywhere.
std::expected<std::string, std::string> read_setup_token(bool terminal,
                                                         std::optional<std::string> variable);

}  // namespace ostrel
