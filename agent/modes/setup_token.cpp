/*
 * Gets the person's token from the variable or from one line of input, trims it, and refuses one
 * that could not be sent. Both sources go through the same test, so a returned token is non-empty,
 * valid UTF-8 and accepted as a header value.
 */
#include "agent/modes/setup_token.hpp"

#include "agent/modes/setup_input.hpp"
#include "platform/terminal.hpp"
#include "sdk/text/header_value.hpp"
#include "sdk/text/utf8.hpp"

namespace ostrel {

// Returns the reason for refusing, so an empty result means the token can be used.
std::optional<std::string> unusable_token(std::string_view token) {
  if (token.empty()) return "no token given";
  if (!is_valid_utf8(token)) {
    return "the token is not valid UTF-8 text: give it exactly as the switchboard issued it";
  }
  // The header is built only for its error; the value itself is dropped.
  if (auto header = bearer_authorization(token); !header) return std::move(header.error());
  return std::nullopt;
}

std::expected<std::string, std::string> read_setup_token(bool terminal,
                                                         std::optional<std::string> variable) {
  // At a terminal the variable is ignored and the person is asked. Without one, a variable holding
  // only blanks fails as "no token given", and standard input is not tried instead.
  if (!terminal && variable) {
    std::string token(trimmed(*variable));
    if (auto unusable = unusable_token(token)) return std::unexpected(std::move(*unusable));
    return token;
  }
  const std::string prompt =
      terminal ? std::string(token_origin) + "\nyour person token (not shown): " : "";
  // Echo is off exactly when a person is typing.
  auto line = platform::read_input_line(prompt, !terminal);
  if (!line) {
    // The limit is in bytes: 65536 would be shown as 64 KiB.
    return std::unexpected("the token's line is longer than " +
                           std::to_string(line.error().limit / 1024) +
                           " KiB: give the token alone, on the first line");
  }
  // The line was read without error, but input had already ended.
  if (!*line) return std::unexpected(std::string("no token given"));
  std::string token(trimmed(**line));
  if (auto unusable = unusable_token(token)) return std::unexpected(std::move(*unusable));
  return token;
}

}  // namespace ostrel
