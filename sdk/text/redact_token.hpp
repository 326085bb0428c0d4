// Keeps the person's token out of texts that came from elsewhere (a switchboard that repeats
// the token in its error text): editors keep what the program writes in their logs.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

inline constexpr std::string_view token_placeholder = "[token]";

// `text` with every occurrence of `token` replaced by the placeholder, inside words too: a text
// from elsewhere may run the token into its neighbours. An empty token is no secret. The
// program's own words are never passed through it (a short token would blot out their letters).
std::string redact_token(std::string text, std::string_view token);

}  // namespace ostrel
