#include "agent/modes/setup_token.hpp"

#include "platform/terminal.hpp"
#include "sdk/text/header_value.hpp"
#include "sdk/text/utf8.hpp"

namespace ostrel {

std::optional<std::string> unusable_token(std::string_view token) {
  if (token.empty()) return "no token given";
  if (!is_valid_utf8(token)) {
    return "the token is not valid UTF-8 text: give it exactly as the switchboard issued it";
  }
  if (auto header = bearer_authorization(token); !header) return std::move(header.error());
  return std::nullopt;
}

std::expected<std::string, std::string> read_setup_token(bool terminal) {
  if (terminal) platform::write_prompt("your person token (not shown): ");
  auto line = platform::read_input_line(!terminal);
  if (!line) {
    return std::unexpected("the token's line is longer than " +
                           std::to_string(line.error().limit / 1024) +
                           " KiB: give the token alone, on the first line");
  }
  if (!*line) return std::unexpected(std::string("no token given"));
  if (auto unusable = unusable_token(**line)) return std::unexpected(std::move(*unusable));
  return std::move(**line);
}

}  // namespace ostrel
