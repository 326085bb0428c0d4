// Keeps the person's token out of texts that came from elsewhere (a switchboard that repeats
// the token in its error text): editors keep what the program writes in their logs.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

inline constexpr std::string_view token_placeholder = "[token]";

// `text` with every occurrence of `token` that stands alone (not inside a longer word) replaced by
// the placeholder; an empty token is no secret.
std::string redact_token(std::string text, std::string_view token);

}  // namespace ostrel
