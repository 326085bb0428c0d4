/*
 * Cleans up what a person enters and finds the address to offer as the default.
 */
#include "agent/modes/setup_input.hpp"

#include "sdk/text/json_members.hpp"
#include "sdk/text/json_text.hpp"
#include "sdk/text/server_url.hpp"

namespace ostrel {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  // For " ab \n" the first kept character is at 1 and the last at 2, so the length is 2 - 1 + 1 =
  // 2.
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

TypedAddress typed_address(std::string_view text) {
  TypedAddress typed{std::string(without_trailing_slashes(trimmed(text)))};
  if (!typed.address.empty() && typed.address.find("://") == std::string::npos) {
    typed.address = "https://" + typed.address;
    typed.assumed_https = true;
  }
  return typed;
}

std::optional<std::string> saved_address(const std::optional<std::string>& file_text) {
  if (!file_text) return std::nullopt;
  const auto parsed = parse_json_text(*file_text);
  if (!parsed) return std::nullopt;
  auto url = string_member(*parsed, "url");
  // An empty address counts as none, so it is not offered as a default.
  if (url && url->empty()) return std::nullopt;
  return url;
}

}  // namespace ostrel
